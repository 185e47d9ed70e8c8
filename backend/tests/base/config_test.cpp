// The built-in shell configuration and the context builder.
#include <gtest/gtest.h>

#include <pthread.h>
#include <openssl/evp.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/config.hpp"
#include "base/content_security_policy.hpp"
#include "base/semver.hpp"
#include "base/url_origin.hpp"
#include "base/window_config.hpp"
#include "bridge/command_table.hpp"

namespace kerno::base {
namespace {

// The application's commands as the command table names them.
const std::vector<access::AppCommand>& app_commands() {
  // Made once and shared, since the context builder is called with this same list in several
  // tests.
  static const auto commands = bridge::app_commands(bridge::command_table());
  return commands;
}

// The built context, shared by the tests that only read it. If building fails, the builder's own
// message is thrown and fails the calling test. A throw leaves the static unset, so the next
// caller tries again.
const AppContext& context() {
  static const AppContext ctx = [] {
    auto built = build_context(app_commands());
    if (!built) throw std::runtime_error(built.error());
    return std::move(*built);
  }();
  return ctx;
}

using Directives = std::map<std::string, std::vector<std::string>>;

// Splits policy text back into directives; a repeated directive fails the test.
Directives parse_policy(const std::string& text) {
  // The map orders directives by name, so comparisons ignore their order in the text, while the
  // sources of each one keep theirs. For example "img-src data: blob:" becomes img-src with data:
  // and then blob:.
  Directives out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find("; ", start);
    std::string directive = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<std::string> words;
    // Splits at single spaces. Two spaces in a row would give an empty word and so fail the
    // comparison with the expected sources.
    for (std::size_t p = 0; p <= directive.size();) {
      std::size_t q = directive.find(' ', p);
      words.push_back(directive.substr(p, q == std::string::npos ? std::string::npos : q - p));
      if (q == std::string::npos) break;
      p = q + 1;
    }
    std::string name = words.front();
    words.erase(words.begin());
    // emplace refuses a name that is already present. EXPECT is used because the ASSERT macros
    // return without a value and cannot stand in a function that returns one.
    EXPECT_TRUE(out.emplace(name, words).second) << "repeated " << name;
    if (end == std::string::npos) break;
    // Steps over the semicolon and the space that were searched for.
    start = end + 2;
  }
  return out;
}

// Scheme, host and port of the updater endpoint: the text up to the first slash after "://".
// Taking it from the constant keeps the expected policy in step when the endpoint changes.
std::string update_origin() {
  std::string endpoint(kUpdaterEndpoint);
  return endpoint.substr(0, endpoint.find('/', endpoint.find("://") + 3));
}

// The development sources go in the middle, after the loopback address and before ipc:. Their
// place matters, because source lists are compared in order.
std::vector<std::string> connect_sources(const std::vector<std::string>& dev) {
  std::vector<std::string> s = {"'self'", "asset:", "http://asset.localhost", "https://asset.localhost",
                                "http://127.0.0.1:8741"};
  s.insert(s.end(), dev.begin(), dev.end());
  for (std::string x : {"ipc:", "http://ipc.localhost", "https://github.com", "https://objects.githubusercontent.com"})
    s.push_back(x);
  s.push_back(update_origin());
  return s;
}

Directives production_policy() {
  return {
      {"connect-src", connect_sources({})},
      {"default-src", {"'self'"}},
      {"font-src", {"'self'", "data:"}},
      {"img-src", {"'self'", "asset:", "http://asset.localhost", "https://asset.localhost", "blob:", "data:"}},
      {"media-src", {"'self'", "asset:", "http://asset.localhost", "https://asset.localhost", "blob:"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'"}},
  };
}

// Differs from the production policy in three directives: more connect sources, inline scripts,
// and style-src-attr, which production does not have at all.
Directives development_policy() {
  Directives d = production_policy();
  // The development server, by page request and by web socket, on the port that build.dev_url also
  // uses.
  d["connect-src"] = connect_sources({"http://localhost:1421", "ws://localhost:1421"});
  d["script-src"] = {"'self'", "'unsafe-inline'"};
  d["style-src-attr"] = {"'unsafe-inline'"};
  return d;
}

TEST(ContentSecurityPolicy, DirectivesAndSourcesInOrder) {
  const SecurityConfig& security = context().config.security;
  EXPECT_EQ(parse_policy(csp_text(security.csp)), production_policy());
  EXPECT_EQ(parse_policy(csp_text(security.dev_csp)), development_policy());
}

TEST(ContentSecurityPolicy, StyleNonceGoesIntoStyleSrcOnly) {
  const SecurityConfig& security = context().config.security;
  for (const Csp* csp : {&security.csp, &security.dev_csp}) {
    Directives plain = parse_policy(csp_text(*csp));
    // The nonce holds a plus, a slash and equals signs, all of which must reach the policy text
    // unchanged.
    Directives with_nonce = parse_policy(csp_text_with_style_nonce(*csp, "q2Ld8w+/Zx=="));
    Directives expected = plain;
    // Expected as the last source of style-src and nowhere else. In the development policy
    // style-src-attr must stay as it is, although its name starts the same way.
    expected["style-src"].push_back("'nonce-q2Ld8w+/Zx=='");
    EXPECT_EQ(with_nonce, expected);
  }
  // The stored policy itself is left as it was.
  EXPECT_EQ(parse_policy(csp_text(security.csp)), production_policy());
}

TEST(SecurityConfig, AssetScopeAndSwitches) {
  const SecurityConfig& security = context().config.security;
  // The folder under $APPDATA carries the application identifier, the same text that
  // IdentityPackageAndBuildLocations expects, so the two have to change together.
  EXPECT_EQ(security.asset_scope.allow, std::vector<std::string>{"$APPDATA/studio.halvenmoor.kerno/**/*"});
  EXPECT_TRUE(security.asset_scope.deny.empty());
  EXPECT_FALSE(security.asset_scope.require_literal_leading_dot);
  EXPECT_TRUE(security.csp_modification_disabled_for.empty());
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_EQ(security.pattern, AppPattern::Plain);
  EXPECT_TRUE(security.asset_headers.empty());
  EXPECT_TRUE(security.capabilities.empty());
}

TEST(ShellConfig, MainWindowIsTheOnlyWindow) {
  const auto& windows = context().config.windows;
  ASSERT_EQ(windows.size(), 1u);
  const WindowConfig& w = windows.front();
  // The access grant matches this label exactly. Under another name the window would lose all its
  // commands.
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Kerno");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1280.0);
  EXPECT_EQ(w.height, 800.0);
  EXPECT_FALSE(w.x || w.y || w.min_width || w.min_height || w.max_width || w.max_height);

  // Each switch is paired with its name so that a failure says which one is wrong.
  const std::vector<std::pair<const char*, bool>> on = {
      {"create", w.create},         {"drag_drop_enabled", w.drag_drop_enabled},
      {"resizable", w.resizable},   {"maximizable", w.maximizable},
      {"minimizable", w.minimizable}, {"closable", w.closable},
      {"focus", w.focus},           {"focusable", w.focusable},
      {"visible", w.visible},       {"decorations", w.decorations},
      {"shadow", w.shadow},         {"allow_link_preview", w.allow_link_preview},
      {"general_autofill_enabled", w.general_autofill_enabled}};
  for (const auto& [name, value] : on) EXPECT_TRUE(value) << name;
  const std::vector<std::pair<const char*, bool>> off = {
      {"center", w.center},
      {"fullscreen", w.fullscreen},
      {"maximized", w.maximized},
      {"transparent", w.transparent},
      {"always_on_top", w.always_on_top},
      {"always_on_bottom", w.always_on_bottom},
      {"visible_on_all_workspaces", w.visible_on_all_workspaces},
      {"content_protected", w.content_protected},
      {"skip_taskbar", w.skip_taskbar},
      {"hidden_title", w.hidden_title},
      {"accept_first_mouse", w.accept_first_mouse},
      {"incognito", w.incognito},
      {"zoom_hotkeys_enabled", w.zoom_hotkeys_enabled},
      {"browser_extensions_enabled", w.browser_extensions_enabled},
      {"use_https_scheme", w.use_https_scheme},
      {"javascript_disabled", w.javascript_disabled},
      {"disable_input_accessory_view", w.disable_input_accessory_view}};
  for (const auto& [name, value] : off) EXPECT_FALSE(value) << name;
  // These must be unset, which is different from being set to false or to an empty text.
  EXPECT_FALSE(w.devtools.has_value());
  EXPECT_FALSE(w.theme.has_value());
  EXPECT_FALSE(w.user_agent.has_value());
  EXPECT_EQ(w.title_bar_style, TitleBarStyle::Visible);
  EXPECT_EQ(w.scroll_bar_style, ScrollBarStyle::Default);
}

TEST(ShellConfig, IdentityPackageAndBuildLocations) {
  const AppContext& ctx = context();
  EXPECT_EQ(ctx.config.identity.product_name, "Kerno");
  EXPECT_EQ(ctx.config.identity.version, "1.0.0");
  EXPECT_EQ(ctx.config.identity.identifier, "studio.halvenmoor.kerno");

  EXPECT_EQ(ctx.package.name, "Kerno");
  EXPECT_EQ(ctx.package.package_name, "kerno-desktop");
  // The package version is the parsed form of the identity's version text, so both have to state
  // the same release.
  EXPECT_EQ(ctx.package.version.major, 1u);
  EXPECT_EQ(ctx.package.version.minor, 0u);
  EXPECT_EQ(ctx.package.version.patch, 0u);
  EXPECT_TRUE(ctx.package.version.pre_release.empty());
  EXPECT_TRUE(ctx.package.version.build.empty());
  EXPECT_TRUE(ctx.package.description.starts_with("Kerno桌面壳（")) << ctx.package.description;
  EXPECT_TRUE(ctx.package.description.ends_with("）")) << ctx.package.description;
  EXPECT_FALSE(ctx.package.authors.empty());

  // The parsed address ends in a slash, while the matching policy source is the bare origin
  // without one.
  EXPECT_EQ(ctx.config.build.dev_url.href, "http://localhost:1421/");
  EXPECT_EQ(ctx.config.build.frontend_dist, "../dist");
  EXPECT_EQ(ctx.config.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                         "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}));
  // The context carries the resolved access table and the manifests along with the configuration.
  // The counts are those the access tests expect.
  EXPECT_EQ(ctx.access.allowed.size(), 250u);
  EXPECT_EQ(ctx.manifests.size(), 13u);
}

// Standard Base64 (length a multiple of 4); empty on malformed input.
std::string base64_decode(const std::string& text) {
  // Every four characters decode to three bytes, so this is the full size before padding is taken
  // off.
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts padding as zero bytes in its result. "Zg==" reports 3 bytes, of which 2
  // are padding, leaving the single byte "f".
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

TEST(UpdaterSettings, EndpointAndMinisignKey) {
  const UpdaterSettings& updater = context().config.plugins.updater;
  ASSERT_EQ(updater.endpoints.size(), 1u);
  EXPECT_TRUE(updater.endpoints[0].starts_with("https://")) << updater.endpoints[0];
  // Double braces would mark a placeholder, so the endpoint has to be one fixed address.
  EXPECT_EQ(updater.endpoints[0].find("{{"), std::string::npos);

  ASSERT_EQ(updater.pubkey.size(), 152u);
  // The setting holds Base64 twice over: it decodes to a whole key file, a comment line followed
  // by a line that is itself Base64.
  std::string file = base64_decode(updater.pubkey);
  auto newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_TRUE(file.starts_with("untrusted comment: ")) << file;
  std::string key_line = file.substr(newline + 1);
  ASSERT_TRUE(key_line.ends_with("\n"));
  // The newline has to go before decoding, because the helper looks for padding at the very end of
  // the text.
  key_line.pop_back();
  std::string key = base64_decode(key_line);
  // The parts take 2, 8 and 32 bytes.
  ASSERT_EQ(key.size(), 42u);  // algorithm, key id, Ed25519 public key
  EXPECT_EQ(key.substr(0, 2), "Ed");
}

// Only the first hyphen starts the pre-release, so x-y stays one identifier, and build identifiers
// may have leading zeros, as 007 does. The last row is the largest 64-bit number. Each text must
// also come back unchanged from to_string.
TEST(SemVer, ParsesValidVersions) {
  struct Row {
    std::string text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  const std::vector<Row> rows = {
      {"1.0.0", 1, 0, 0, {}, {}},
      {"0.0.0", 0, 0, 0, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.2.3-alpha.1", 1, 2, 3, {"alpha", "1"}, {}},
      {"1.2.3-x-y.0", 1, 2, 3, {"x-y", "0"}, {}},
      {"1.2.3+build.007", 1, 2, 3, {}, {"build", "007"}},
      {"1.2.3-rc.1+sha-5114f85", 1, 2, 3, {"rc", "1"}, {"sha-5114f85"}},
      {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, {}, {}},
  };
  for (const auto& row : rows) {
    auto v = parse_semver(row.text);
    ASSERT_TRUE(v.has_value()) << row.text << ": " << v.error();
    EXPECT_EQ(v->major, row.major) << row.text;
    EXPECT_EQ(v->minor, row.minor) << row.text;
    EXPECT_EQ(v->patch, row.patch) << row.text;
    EXPECT_EQ(v->pre_release, row.pre) << row.text;
    EXPECT_EQ(v->build, row.build) << row.text;
    EXPECT_EQ(v->to_string(), row.text);
  }
}

// Leading zeros are refused in the three numbers and in numeric pre-release identifiers, and so is
// any surrounding space. The last text is one above the largest 64-bit value, so an overflow must
// be refused and not wrap to 0.
TEST(SemVer, RefusesMalformedVersions) {
  for (std::string text : {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.00.0", "1.0.x", "1.0.0-", "1.0.0+",
                           "1.0.0-01", "1.0.0-a..b", "1.0.0-a_b", "1.0.0+a+b", " 1.0.0", "1.0.0 ", "-1.0.0",
                           "18446744073709551616.0.0"}) {
    auto v = parse_semver(text);
    EXPECT_FALSE(v.has_value()) << "'" << text << "'";
    // error() exists only on failure, so the check that it quotes the input is skipped if the text
    // was accepted.
    if (!v) {
      EXPECT_NE(v.error().find(text), std::string::npos) << v.error();
    }
  }
}

TEST(SemVer, PrecedenceOrder) {
  // Only neighbours are compared, in both directions. The pairs worth knowing: a numeric
  // identifier ranks below a word (alpha.1 before alpha.beta), numbers compare by value (beta.2
  // before beta.11, 1.9.0 before 1.10.0), and a pre-release comes before its release.
  const std::vector<std::string> ascending = {
      "0.9.9",         "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2",  "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",            "1.0.1",
      "1.9.0",         "1.10.0",       "2.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto a = *parse_semver(ascending[i]);
    auto b = *parse_semver(ascending[i + 1]);
    EXPECT_TRUE(a < b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(b > a) << ascending[i + 1] << " > " << ascending[i];
  }
  // Build metadata takes no part in equality, even though it is kept and printed.
  EXPECT_EQ(*parse_semver("1.0.0+build.1"), *parse_semver("1.0.0"));
  EXPECT_EQ(*parse_semver("1.0.0-rc.1+a"), *parse_semver("1.0.0-rc.1+b"));
}

TEST(Url, OriginsAndRefusals) {
  struct Row {
    std::string text, origin;
  };
  // The origin drops path, query and fragment, and also a port that is the default of its scheme:
  // 443 for https, 80 for http. Other ports stay.
  const std::vector<Row> valid = {
      {"http://localhost:1421/", "http://localhost:1421"},
      {"https://updates.example.org/kerno/latest.json", "https://updates.example.org"},
      {"https://example.org:443/x", "https://example.org"},
      {"http://example.org:80", "http://example.org"},
      {"https://example.org:8443/a?b#c", "https://example.org:8443"},
      {"http://127.0.0.1:8741", "http://127.0.0.1:8741"},
  };
  for (const auto& row : valid) {
    auto url = parse_url(row.text);
    ASSERT_TRUE(url.has_value()) << row.text << ": " << url.error();
    EXPECT_EQ(url->origin(), row.origin) << row.text;
  }
  // A host and port without a scheme are refused, although "localhost:" could be read as one.
  for (std::string text : {"", "localhost:1421", "not a url", "http://", "https://exa mple.org/"}) {
    auto url = parse_url(text);
    EXPECT_FALSE(url.has_value()) << text << " -> " << (url ? url->href : "");
  }
}

TEST(RunOnStack, RunsOnAThreadWithTheRequestedStack) {
  // The size is measured inside the function, on the thread that runs it, and returned through
  // run_on_stack, which also shows that results are passed back.
  auto stack = run_on_stack(kContextStackSize, [] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
  });
  ASSERT_TRUE(stack.has_value()) << stack.error();
  // The stack may come out somewhat larger than requested, but never smaller and never twice the
  // size.
  EXPECT_GE(*stack, kContextStackSize);
  EXPECT_LT(*stack, 2 * kContextStackSize);

  // Two layers of result: the outer one says whether the thread could be started, the inner one
  // whether the builder succeeded.
  auto ctx = run_on_stack(kContextStackSize, [] { return build_context(app_commands()); });
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  ASSERT_TRUE(ctx->has_value()) << ctx->error();
  EXPECT_EQ((*ctx)->config.windows.at(0).label, "main");
}

TEST(RunOnStack, ReportsAThreadThatCannotBeCreatedAndRethrows) {
  bool ran = false;
  // One byte is below the smallest stack a thread may have, so creation fails. That must come back
  // as an error value, with the function never called.
  auto r = run_on_stack(1, [&] { ran = true; });
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("thread"), std::string::npos) << r.error();
  EXPECT_FALSE(ran);

  // An exception thrown on the other thread must reach the caller with its type intact. The return
  // type is spelled out because a body that only throws would be deduced as void.
  EXPECT_THROW(run_on_stack(kContextStackSize, []() -> int { throw std::logic_error("boom"); }), std::logic_error);
}

TEST(ContextOnStack, EveryFailureIsOneLineOfText) {
  struct Case {
    const char* name;
    ContextBuilder build;
    const char* message;
  };
  // The three ways a builder can fail: an error value, a standard exception and a thrown value of
  // another type, which has no text to report. All get the same prefix, and the line break in the
  // second becomes a space.
  const Case cases[] = {
      {"returned", [] { return std::expected<AppContext, std::string>(std::unexpected("bad url")); },
       "error while creating the application context: bad url"},
      {"thrown", []() -> std::expected<AppContext, std::string> { throw std::length_error("too long\nsecond line"); },
       "error while creating the application context: too long second line"},
      {"thrown non-exception", []() -> std::expected<AppContext, std::string> { throw 7; },
       "error while creating the application context: unknown failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = build_context_on_stack(c.build);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), c.message);
  }
  // The same wrapper passes a successful context through unchanged in form, with no second layer
  // of result to unpack.
  auto built = build_context_on_stack([] { return build_context(app_commands()); });
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(built->config.windows.at(0).label, "main");
}

}  // namespace
}  // namespace kerno::base
