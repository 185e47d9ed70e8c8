/*
 * Tests the self-updater from manifest check to replaced program folder, using a fake update
 * server, real minisign keys and real tar archives. A check turns a manifest into an offer,
 * nothing newer, or an error. An install downloads the offered archive within a size bound,
 * verifies its signature, checks its contents and version stamp, and swaps the folder. Refused
 * installs must leave the old folder as it was with nothing beside it. The key pairs are shared by
 * the whole process; server and install folder are made per test or per case.
 */
#include "maintenance/update/updater.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/config.hpp"
#include "fakes/fake_update_server.hpp"
#include "maintenance/update/minisign.hpp"
#include "support/test_support.hpp"
#include "utils/crypto.hpp"

namespace fs = std::filesystem;
using kerno::testing::FakeUpdateServer;
using kerno::testing::TempDir;
namespace updater = kerno::maintenance::update;
namespace minisign = kerno::maintenance::update::minisign;
namespace crypto = kerno::utils::crypto;

namespace {

std::string read(const fs::path& p) { return kerno::testing::read_file(p); }

// A minisign key pair made by the minisign tool; `pubkey` is the Base64 of its public-key file.
struct SigningKey {
  TempDir dir;
  std::string pubkey;
  // The -W option makes a key without a password, so neither this run nor the signing runs stop to
  // ask for one.
  SigningKey() {
    auto made = kerno::testing::run_process({"/usr/bin/minisign", "-G", "-W", "-p", (dir.path() / "k.pub").string(), "-s",
                                             (dir.path() / "k.key").string()});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    pubkey = crypto::base64_encode(read(dir.path() / "k.pub"));
  }
  // The Base64 of a signature file over `file`; `legacy` signs the bytes themselves, else their hash.
  std::string sign(const fs::path& file, bool legacy = false) const {
    // Each call overwrites the same signature file, so its text is read and returned before the
    // next call.
    const fs::path sig = dir.path() / "out.minisig";
    std::vector<std::string> argv = {"/usr/bin/minisign", "-S", "-s", (dir.path() / "k.key").string(), "-x", sig.string(),
                                     "-m", file.string()};
    // Puts the option straight after -S, giving "minisign -S -l -s ...".
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    auto signed_ = kerno::testing::run_process(argv);
    EXPECT_EQ(signed_.exit_code, 0) << signed_.err;
    return crypto::base64_encode(read(sig));
  }
};

// The key pair is made on first use and then kept, so signatures and settings throughout the
// process agree on one key.
const SigningKey& release_key() {
  static const SigningKey key;
  return key;
}
// A second, unrelated pair for signatures that are well formed but must not be accepted.
const SigningKey& other_key() {
  static const SigningKey key;
  return key;
}

// The settings trust `release_key` and claim to run 1.0.0, so by default 1.0.1 is an update and
// 0.9.9 is not.
updater::UpdateSettings settings_for(const std::string& endpoint = FakeUpdateServer::kEndpoint) {
  return {.endpoints = {endpoint}, .pubkey = release_key().pubkey, .running = *kerno::base::parse_semver("1.0.0")};
}

// The server's route makes the client reach the fake server while the URLs keep their public host
// names.
std::shared_ptr<kerno::utils::http::HttpClient> client_for(const FakeUpdateServer& server) {
  return *kerno::utils::http::build_http_client(false, {}, server.route());
}

// The version is placed inside quotes, but `platforms` is inserted as raw JSON and must be a
// complete value.
std::string manifest_with(const std::string& version, const std::string& platforms) {
  return R"({"version":")" + version + R"(","notes":"修复若干问题","pub_date":"2026-12-01T08:00:00Z","platforms":)" + platforms + "}";
}

}  // namespace

TEST(Minisign, VerifiesBothFormsAndNamesEachFailure) {
  TempDir dir;
  const fs::path file = dir.path() / "archive.bin";
  std::string bytes;
  // A fixed byte pattern, so a failure can be repeated. It covers values from 0 to 250 and thus
  // includes zero bytes and bytes above 127.
  for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 31 % 251));
  kerno::testing::write_file(file, bytes);
  auto key = minisign::decode_public_key(release_key().pubkey);
  ASSERT_TRUE(key) << key.error();
  const std::string prehashed = release_key().sign(file);
  const std::string legacy = release_key().sign(file, true);

  // Rewrites one line of a signature file and encodes it again.
  auto with_line = [](const std::string& encoded, std::size_t index, const std::function<std::string(std::string)>& change) {
    std::string text = *crypto::base64_decode_strict(encoded);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits at each newline and drops what follows the last one. The join below ends each line
    // with a newline again, so a file that ends in one keeps its shape.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) lines.push_back(text.substr(start, nl - start));
    lines[index] = change(lines[index]);
    std::string joined;
    for (const auto& l : lines) joined += l + "\n";
    return crypto::base64_encode(joined);
  };
  auto with_algorithm = [&](const std::string& encoded, const char* algorithm) {
    return with_line(encoded, 1, [&](std::string line) {
      std::string raw = *crypto::base64_decode_strict(line);
      raw.replace(0, 2, algorithm);
      return crypto::base64_encode(raw);
    });
  };

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    const char* expected;  // null: verifies
  };
  const Case cases[] = {
      {"pre-hashed", bytes, prehashed, nullptr},
      {"legacy", bytes, legacy, nullptr},
      {"changed data", bytes + "x", prehashed, "The signature verification failed"},
      {"changed trusted comment", bytes, with_line(prehashed, 2, [](std::string l) { return l + " extra"; }),
       "The signature verification failed"},
      {"another key", bytes, other_key().sign(file), "The signature was created with a different key than the one provided"},
      {"not Base64", bytes, "not base64 at all!", "Invalid encoding in minisign data"},
      {"short signature line", bytes, with_line(prehashed, 1, [](std::string) { return std::string("RWQ="); }),
       "Invalid encoding in minisign data"},
      {"unknown algorithm", bytes, with_algorithm(prehashed, "Xy"), "Unexpected signature algorithm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto verified = minisign::verify(*key, c.data, c.signature);
    if (!c.expected) {
      EXPECT_TRUE(verified) << verified.error();
    } else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error(), c.expected);
    }
  }
  // Valid Base64 alone is not enough: this decodes to three bytes, which cannot be a public-key
  // file.
  EXPECT_EQ(minisign::decode_public_key("AAAA").error(), "Invalid encoding in minisign data");
}

TEST(Minisign, TheBuiltInKeyIsAMinisignPublicKey) {
  const std::string pubkey(kerno::base::kUpdaterPubkey);
  // 152 Base64 characters hold at least 112 bytes. That is the whole key file with its comment
  // line, since the key line alone has 56 characters.
  EXPECT_EQ(pubkey.size(), 152u);
  EXPECT_TRUE(minisign::decode_public_key(pubkey));
}

// Covers the three outcomes of a check: an offer, a success with no offer, and an error with a
// fixed text.
TEST(SelfUpdate, CheckAnswersOffersNothingOrThePluginTexts) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<std::string> offered_version;  // set: an offer; unset with no error: nothing newer
    std::optional<std::string> error;
  };
  // The signature here was not made by the signing key. A check still offers the release, because
  // verification belongs to the install.
  const std::string linux_release = R"({"linux-x86_64":{"url":"https://updates.halvenmoor.studio/kerno/kerno-1.0.1.tar.gz","signature":"c2ln"}})";
  // Versions follow semantic versioning, where 1.0.0-rc.1 sorts below 1.0.0 and is therefore not
  // newer. A manifest without `platforms` may give url and signature at its top level instead.
  const Case cases[] = {
      {"204 means no update", 204, "", std::nullopt, std::nullopt},
      {"the running version", 200, manifest_with("1.0.0", linux_release), std::nullopt, std::nullopt},
      {"an older version", 200, manifest_with("0.9.9", linux_release), std::nullopt, std::nullopt},
      {"a newer version", 200, manifest_with("1.0.1", linux_release), "1.0.1", std::nullopt},
      {"a pre-release of the running version", 200, manifest_with("1.0.0-rc.1", linux_release), std::nullopt, std::nullopt},
      {"no key for this platform", 200, manifest_with("1.0.1", R"({"darwin-aarch64":{"url":"https://x/a","signature":"s"}})"),
       std::nullopt, "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
      {"top-level url and signature", 200, R"({"version":"1.0.1","url":"https://updates.halvenmoor.studio/a.tar.gz","signature":"c2ln"})",
       "1.0.1", std::nullopt},
      {"no platforms and no url", 200, R"({"version":"1.0.1","signature":"c2ln"})", std::nullopt,
       "the `url` field was not set on the updater response"},
      {"no platforms and no signature", 200, R"({"version":"1.0.1","url":"https://x/a"})", std::nullopt,
       "the `signature` field was not set on the updater response"},
      {"a bad publication date", 200, R"({"version":"1.0.1","pub_date":"2026-13-01T00:00:00Z","platforms":{}})", std::nullopt,
       "invalid value for `pub_date`: `2026-13-01T00:00:00Z` is not an RFC 3339 date-time"},
      {"a server error", 500, "oops", std::nullopt, "Could not fetch a valid release JSON from the remote"},
      {"a missing manifest", 404, "", std::nullopt, "Could not fetch a valid release JSON from the remote"},
  };
  // One server and client serve all cases; each round replaces the status and body before it
  // checks.
  FakeUpdateServer server;
  auto client = client_for(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.manifest_status = c.status;
    server.manifest_body = c.body;
    auto checked = updater::check_for_update(settings_for(), *client, std::chrono::seconds(10));
    if (c.error) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(checked) << checked.error();
    // The outer result says whether the check worked, the inner optional whether there is
    // something to install. A 204 is a success with an empty optional.
    ASSERT_EQ(checked->has_value(), c.offered_version.has_value());
    if (c.offered_version) EXPECT_EQ((*checked)->version, *c.offered_version);
  }
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().header("Accept"), "application/json");

  // The same endpoint over plain http is refused for its scheme, with a text of its own and not a
  // network error.
  auto insecure = updater::check_for_update(settings_for("http://updates.halvenmoor.studio/kerno/latest.json"), *client,
                                            std::chrono::seconds(10));
  ASSERT_FALSE(insecure);
  EXPECT_EQ(insecure.error(), "The configured updater endpoint must use a secure protocol like `https`.");
}

TEST(SelfUpdate, CheckCarriesTheNotesAndDate) {
  FakeUpdateServer server;
  server.manifest_body = manifest_with("1.0.1", R"({"linux-x86_64":{"url":"https://u/a.tar.gz","signature":"c2ln"}})");
  auto checked = updater::check_for_update(settings_for(), *client_for(server), std::chrono::seconds(10));
  // Both layers must hold a value before the offer is read below.
  ASSERT_TRUE(checked && *checked);
  EXPECT_EQ((*checked)->notes, "修复若干问题");
  EXPECT_EQ((*checked)->pub_date, "2026-12-01T08:00:00Z");
  EXPECT_EQ((*checked)->release.url, "https://u/a.tar.gz");
}

namespace {

// The modules a program folder holds beside the program.
constexpr const char* kProgramModules[] = {"kerno-window.so", "kerno-audio.so", "kerno-http.so",   "kerno-docx.so",
                                           "kerno-desktop.so", "kerno-serve.so", "kerno-zip.so", "kerno-crypto.so"};

// An installed program folder and an update archive holding kerno-1.0.1/kerno and its modules
// (but `left_out`), whose build stamp says `stamp` (none: no stamp).
struct InstallFixture {
  // Declared first because the initialisers of `install` and `archive` use its path, and members
  // are initialised in order of declaration.
  TempDir dir;
  fs::path install = dir.path() / "apps" / "kerno";
  fs::path archive = dir.path() / "kerno-1.0.1.tar.gz";
  // The default stamp matches the version `offer_signed_by` offers, and an empty `left_out`
  // matches no module, so a plain fixture is an archive that installs.
  explicit InstallFixture(std::optional<std::string> stamp = "1.0.1\n", std::string_view left_out = {}) {
    fs::create_directories(install);
    kerno::testing::write_file(install / "kerno", "program 1.0.0");
    // The archive has no such file, which lets the tests tell a replaced folder from one that was
    // merely written over.
    kerno::testing::write_file(install / "notes.txt", "old notes");
    // The archive keeps this single top folder, so the program sits one level down in it and not
    // at its root.
    const fs::path stage = dir.path() / "stage" / "kerno-1.0.1";
    fs::create_directories(stage / "resources");
    kerno::testing::write_file(stage / "kerno", "program 1.0.1");
    kerno::testing::write_file(stage / "resources" / "guide.md", "新版说明");
    for (const char* module : kProgramModules)
      if (module != left_out) kerno::testing::write_file(stage / module, fmt::format("{} 1.0.1", module));
    if (stamp) kerno::testing::write_file(stage / std::string(updater::kBuildStampFile), *stamp);
    // With -C the archive's paths start at kerno-1.0.1 and do not carry the temporary folder's
    // path.
    auto tar = kerno::testing::run_process({"/usr/bin/tar", "-czf", archive.string(), "-C", (dir.path() / "stage").string(), "kerno-1.0.1"});
    EXPECT_EQ(tar.exit_code, 0) << tar.err;
  }
  // Lists what lies beside the install folder, itself included. A forgotten staging folder would
  // appear here as a second name.
  std::vector<std::string> siblings() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(install.parent_path())) names.push_back(e.path().filename().string());
    return names;
  }
};

// The signature covers only the archive's bytes. The version is a plain claim that can disagree
// with what was signed, which the version tests below rely on. No size is declared.
updater::UpdateOffer offer_signed_by(const SigningKey& key, const fs::path& archive, const std::string& version = "1.0.1") {
  return {.version = version, .release = {FakeUpdateServer::kArchiveUrl, key.sign(archive), std::nullopt}};
}

// The program folder still holds the old program and nothing was left beside it.
void expect_unchanged(const InstallFixture& fx) {
  EXPECT_EQ(read(fx.install / "kerno"), "program 1.0.0");
  EXPECT_EQ(read(fx.install / "notes.txt"), "old notes");
  // One name and no more: the install folder itself.
  EXPECT_EQ(fx.siblings(), std::vector<std::string>{"kerno"});
}

}  // namespace

// The successful path: fetch the archive, check its signature, then swap the whole folder.
TEST(SelfUpdate, InstallReplacesTheProgramFolderAfterTheSignatureCheck) {
  InstallFixture fx;
  FakeUpdateServer server;
  server.archive = read(fx.archive);
  auto installed = updater::download_and_install(settings_for(), offer_signed_by(release_key(), fx.archive),
                                                 *client_for(server), fx.install, "kerno");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read(fx.install / "kerno"), "program 1.0.1");
  for (const char* module : kProgramModules) EXPECT_EQ(read(fx.install / module), fmt::format("{} 1.0.1", module));
  EXPECT_EQ(read(fx.install / "resources" / "guide.md"), "新版说明");
  // The old folder is replaced and not merged, so a file that the new version does not have is
  // gone.
  EXPECT_FALSE(fs::exists(fx.install / "notes.txt"));
  EXPECT_EQ(fx.siblings(), std::vector<std::string>{"kerno"});  // no staging folder left
}

// Each case fails for a different reason but must end in the same state: the old program in place
// and no leftovers.
TEST(SelfUpdate, InstallRefusalsLeaveTheProgramUnchanged) {
  struct Case {
    const char* name;
    // A function and not a value, because the archive to sign exists only once the round's fixture
    // has been built.
    std::function<updater::UpdateOffer(const InstallFixture&)> offer;
    std::string archive_override;  // served instead of the real archive when set
    fs::path install_override;
    std::string expected;
  };
  const Case cases[] = {
      {"signed with another key", [](const InstallFixture& fx) { return offer_signed_by(other_key(), fx.archive); }, "", {},
       "The signature was created with a different key than the one provided"},
      {"changed on the way", [](const InstallFixture& fx) { return offer_signed_by(release_key(), fx.archive); },
       "not the signed archive", {}, "The signature verification failed"},
      {"an archive without the program",
       [](const InstallFixture& fx) {
         // This archive holds the other tar file and no program. It is signed with the right key,
         // so the refusal has to come from its contents and not from the signature.
         const fs::path empty = fx.dir.path() / "empty.tar.gz";
         kerno::testing::run_process({"/usr/bin/tar", "-czf", empty.string(), "-C", fx.dir.path().string(), "kerno-1.0.1.tar.gz"});
         return offer_signed_by(release_key(), empty);
       },
       "@empty", {}, "Failed to move the new app into place"},
      {"an install of the system's package manager", [](const InstallFixture& fx) { return offer_signed_by(release_key(), fx.archive); },
       "", "/usr/lib/kerno", "unsupported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture fx;
    FakeUpdateServer server;
    // Must run before the archive is read below, since building the offer is what writes
    // empty.tar.gz.
    auto offer = c.offer(fx);
    // "@empty" is a marker for the file written by the offer. An empty override serves the
    // fixture's archive, and other text is served as it stands.
    server.archive = c.archive_override == "@empty" ? read(fx.dir.path() / "empty.tar.gz")
                     : c.archive_override.empty()   ? read(fx.archive)
                                                    : c.archive_override;
    // A folder under /usr/lib belongs to the system's packages and is answered with "unsupported",
    // even though offer and signature are in order.
    auto installed = updater::download_and_install(settings_for(), offer, *client_for(server),
                                                   c.install_override.empty() ? fx.install : c.install_override, "kerno");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.expected);
    expect_unchanged(fx);
  }
}

// A program folder without its window module would start but never open its window; without its
// audio module it could read no recording, and so on.
TEST(SelfUpdate, InstallRefusesAnArchiveWithoutAModule) {
  // Removes one module per round while signature and stamp stay valid, so the missing module is
  // the only ground for refusal and must be named in the text.
  for (const char* module : kProgramModules) {
    SCOPED_TRACE(module);
    InstallFixture fx("1.0.1\n", module);
    FakeUpdateServer server;
    server.archive = read(fx.archive);
    auto installed = updater::download_and_install(settings_for(), offer_signed_by(release_key(), fx.archive),
                                                   *client_for(server), fx.install, "kerno");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), fmt::format("更新包缺少程序组件 {}，已拒绝安装。", module));
    expect_unchanged(fx);
  }
}

// A validly signed old release replayed under a newer manifest must not be installed.
TEST(SelfUpdate, InstallRefusesAnArchiveThatIsNotTheOfferedNewerVersion) {
  struct Case {
    const char* name;
    std::optional<std::string> stamp;
    std::string offered;
    updater::UpdateSettings settings;
    std::string expected;
  };
  // Copies the usual settings and changes only the running version, which is how the last two
  // cases turn a matching 1.0.1 archive into one that is not newer.
  auto running = [](const char* version) {
    auto s = settings_for();
    s.running = *kerno::base::parse_semver(version);
    return s;
  };
  // Stamps are read with or without a final newline, and the versions are compared without a
  // leading "v". An offer of "v1.0.1" thus passes the match with stamp 1.0.1 and fails only
  // because 1.2.0 is running.
  const Case cases[] = {
      {"an old build under a newer manifest", "0.9.0\n", "2.0.0", settings_for(),
       "更新包内的版本（0.9.0）与更新清单的版本（2.0.0）不符，已拒绝安装。"},
      {"a newer build than the manifest says", "2.1.0", "2.0.0", settings_for(),
       "更新包内的版本（2.1.0）与更新清单的版本（2.0.0）不符，已拒绝安装。"},
      {"no build stamp", std::nullopt, "1.0.1", settings_for(), "更新包缺少有效的版本标记，已拒绝安装。"},
      {"a stamp that is no version", "latest\n", "1.0.1", settings_for(), "更新包缺少有效的版本标记，已拒绝安装。"},
      {"the running version itself", "1.0.1\n", "1.0.1", running("1.0.1"),
       "更新包内的版本（1.0.1）不高于当前版本（1.0.1），已拒绝安装。"},
      {"an older version than the running one", "1.0.1\n", "v1.0.1", running("1.2.0"),
       "更新包内的版本（1.0.1）不高于当前版本（1.2.0），已拒绝安装。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture fx(c.stamp);
    FakeUpdateServer server;
    server.archive = read(fx.archive);
    auto installed = updater::download_and_install(c.settings, offer_signed_by(release_key(), fx.archive, c.offered),
                                                   *client_for(server), fx.install, "kerno");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.expected);
    expect_unchanged(fx);
  }
  // The stamp may carry the same "v" the manifest's version does.
  InstallFixture fx("v2.0.0\n");
  FakeUpdateServer server;
  server.archive = read(fx.archive);
  auto installed = updater::download_and_install(settings_for(), offer_signed_by(release_key(), fx.archive, "v2.0.0"),
                                                 *client_for(server), fx.install, "kerno");
  ASSERT_TRUE(installed) << installed.error();
  // The fixture writes the same program text whatever the stamp says, so 1.0.1 is expected here
  // even for a 2.0.0 update.
  EXPECT_EQ(read(fx.install / "kerno"), "program 1.0.1");
}

TEST(UpdateManifest, DatesAreCheckedByHand) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The separator may be T, t or a blank, and the zone Z, z or an offset with a colon. Second 60
  // is allowed for leap seconds. Days follow the calendar: 29 February is valid in 2024 but not in
  // 2023. A point needs at least one digit after it, and hours stop at 23 in both time and offset.
  // The last text is 81 characters long.
  const Case cases[] = {
      {"2026-12-01T08:00:00Z", true},
      {"2026-12-01t08:00:00.123456+08:00", true},
      {"2026-12-01 08:00:00z", true},
      {"2024-02-29T23:59:60-05:30", true},
      {"2023-02-29T00:00:00Z", false},
      {"2026-04-31T00:00:00Z", false},
      {"2026-12-01T24:00:00Z", false},
      {"2026-12-01T08:00:00", false},
      {"2026-12-01T08:00:00.Z", false},
      {"2026-12-01T08:00:00+0800", false},
      {"2026-12-01T08:00:00+24:00", false},
      {"2026-12-01T08:00:00Zjunk", false},
      {"26-12-01T08:00:00Z", false},
      {"2026-12-01T08:00:00." + std::string(60, '1') + "Z", false},  // longer than any date needs
  };
  for (const Case& c : cases) EXPECT_EQ(updater::is_rfc3339_date_time(c.text), c.valid) << c.text;
}

// Fields and shapes no real manifest has are refused before they reach a parser that could
// overflow the stack.
TEST(SelfUpdate, HostileManifestsAreRefusedWithoutACrash) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  // An ordinary, usable entry, so that in the cases that include it the oversized or nested part
  // is what causes the refusal.
  const std::string platforms = R"({"linux-x86_64":{"url":"https://u/a.tar.gz","signature":"c2ln"}})";
  // The long date and version have their own limit of 64 characters. Deep nesting is reported as
  // invalid JSON wherever it stands, even in `notes`. The 3 MiB manifest fails as a network error,
  // so it is stopped during the transfer and not by the parser.
  const Case cases[] = {
      {"a date of 200,000 digits",
       R"({"version":"1.0.1","pub_date":")" + std::string(200000, '7') + R"(","platforms":)" + platforms + "}",
       "invalid value for `pub_date`: longer than 64 characters"},
      {"a version of 200,000 digits", R"({"version":"1.0.)" + std::string(200000, '1') + R"(","platforms":)" + platforms + "}",
       "invalid value for `version`: longer than 64 characters"},
      {"platforms nested 100,000 deep",
       R"({"version":"1.0.1","platforms":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "the updater response is not valid JSON"},
      {"a first member nested 100,000 deep",
       R"({"notes":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"version":"1.0.1","platforms":)" +
           platforms + "}",
       "the updater response is not valid JSON"},
      {"a manifest of 3 MiB", R"({"version":"1.0.1","notes":")" + std::string(3 << 20, 'n') + R"(","platforms":)" + platforms + "}",
       "network error: "},
      {"a negative archive size", R"({"version":"1.0.1","url":"https://u/a","signature":"c2ln","size":-5})",
       "invalid value for `size`: expected a positive integer"},
  };
  FakeUpdateServer server;
  auto client = client_for(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.manifest_body = c.body;
    auto checked = updater::check_for_update(settings_for(), *client, std::chrono::seconds(20));
    ASSERT_FALSE(checked);
    // Compares the start only, as network errors go on with details. The printed text is cut to
    // 200 characters so that a failure cannot flood the log with a huge value.
    EXPECT_TRUE(checked.error().starts_with(c.expected)) << checked.error().substr(0, 200);
  }
}

namespace {

// Reads this process's resident memory from the Linux status file, in KiB, or gives -1 if the line
// is missing.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

// The highest resident size seen while it lives, sampled every few milliseconds.
class ResidentPeak {
 public:
  // The thread uses `stop_` and `peak_` as soon as it starts, which works because both are
  // declared before `thread_` and so are initialised first.
  ResidentPeak() : thread_([this] {
      while (!stop_) {
        peak_ = std::max(peak_.load(), resident_kib());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }) {}
  // Needed when a test ends before calling `finish`: destroying a thread that is still joinable
  // would terminate the process.
  ~ResidentPeak() { finish(); }
  // Stops the sampling and waits for the thread, so the peak returned is final. A second call
  // finds nothing to join and returns the same value.
  long finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  // Atomic because the test's thread sets it while the sampling thread reads it.
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  // Has to stay the last member, since it starts running during construction and reads the two
  // above.
  std::thread thread_;
};

}  // namespace

// A hostile archive stream stops at its bound and never gathers in memory.
TEST(SelfUpdate, ArchiveDownloadsStopAtTheirBoundInBoundedMemory) {
  struct Case {
    const char* name;
    // When true the server states the length up front; otherwise the body is chunked and its size
    // shows only as bytes arrive. Both ways must end in the same refusal.
    bool announces_length;
    std::optional<std::uint64_t> declared;
    std::string expected;
  };
  // The bound is 536870912 bytes (512 MiB) unless the manifest declares less. Declaring 1 MiB
  // lowers it to 1048576, while declaring the largest 64-bit number neither raises it nor
  // overflows.
  const Case cases[] = {
      {"3 GiB chunked, no size declared", false, std::nullopt, "更新包超过允许的大小（536870912 字节），已停止下载。"},
      {"3 GiB chunked, the largest size declared", false, std::numeric_limits<std::uint64_t>::max(),
       "更新包超过允许的大小（536870912 字节），已停止下载。"},
      {"3 GiB announced, the largest size declared", true, std::numeric_limits<std::uint64_t>::max(),
       "更新包超过允许的大小（536870912 字节），已停止下载。"},
      {"3 GiB chunked, 1 MiB declared", false, 1u << 20, "更新包超过允许的大小（1048576 字节），已停止下载。"},
      {"3 GiB announced, 1 MiB declared", true, 1u << 20, "更新包超过允许的大小（1048576 字节），已停止下载。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture fx;
    FakeUpdateServer server;
    // 3 GiB is 3221225472 bytes, more than a signed 32-bit integer holds, hence the unsigned long
    // long literal.
    server.stream_bytes = 3ull << 30;
    server.stream_announces_length = c.announces_length;
    // The signature belongs to the fixture's real archive and not to the stream. The expected text
    // shows that the size bound ends the download before a signature matters.
    auto offer = offer_signed_by(release_key(), fx.archive);
    offer.release.url = FakeUpdateServer::kStreamUrl;
    offer.release.size = c.declared;
    auto client = client_for(server);
    // Measured once fixture, server and client exist, so their own memory does not count as
    // growth.
    const long before = resident_kib();
    ResidentPeak peak;
    auto installed = updater::download_and_install(settings_for(), offer, *client, fx.install, "kerno");
    // Stops sampling right after the install, before the checks can add memory of their own.
    const long highest = peak.finish();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.expected);
    // The limit is 65536 KiB, or 64 MiB. A download gathered in memory up to the 512 MiB bound
    // would go far beyond it.
    EXPECT_LT(highest - before, 64 * 1024) << "resident KiB before " << before << ", highest " << highest;
    expect_unchanged(fx);
  }
}

// Manifest and archive requests never step down from https.
TEST(SelfUpdate, RedirectsToPlainHttpAreNotFollowed) {
  FakeUpdateServer server;
  kerno::testing::FakeChatServer plain;  // what a step down would reach
  auto route = server.route();
  // The entry has the form host:port:target-host:target-port and sends plain.example to the local
  // plain server. It goes first so that a broader entry in the server's own route cannot take the
  // request instead.
  route.connect_to.insert(route.connect_to.begin(), "plain.example:80:127.0.0.1:" + std::to_string(plain.port()));
  auto client = *kerno::utils::http::build_http_client(false, {}, route);

  server.manifest_redirect = "http://plain.example/kerno/latest.json";
  auto checked = updater::check_for_update(settings_for(), *client, std::chrono::seconds(10));
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().starts_with("network error: ")) << checked.error();

  InstallFixture fx;
  server.archive = read(fx.archive);
  server.redirect_location = "http://plain.example/kerno/kerno-1.0.1.tar.gz";
  auto offer = offer_signed_by(release_key(), fx.archive);
  // This address answers with a redirect to `redirect_location`. The offer and its signature stay
  // valid, so the plain http target is the only thing to refuse.
  offer.release.url = FakeUpdateServer::kRedirectUrl;
  auto installed = updater::download_and_install(settings_for(), offer, *client, fx.install, "kerno");
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("network error: ")) << installed.error();
  expect_unchanged(fx);
  // An error alone would not prove that no request was sent; the count shows that neither redirect
  // reached the plain server.
  EXPECT_EQ(plain.request_count(), 0u);

  // A redirect that stays on https is still followed.
  server.redirect_location = FakeUpdateServer::kArchiveUrl;
  // Same offer, client and fixture as in the refused attempt, so a refusal does not stand in the
  // way of a later install.
  installed = updater::download_and_install(settings_for(), offer, *client, fx.install, "kerno");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read(fx.install / "kerno"), "program 1.0.1");
}

TEST(SelfUpdate, ATransportFailureIsReportedAsANetworkError) {
  // Empty host and port fields match any destination, so each connection goes to a local port
  // where nothing listens and fails without leaving the machine.
  kerno::utils::http::HttpTestRoute route{.connect_to = {"::127.0.0.1:" + std::to_string(kerno::testing::closed_loopback_port())}};
  auto client = *kerno::utils::http::build_http_client(false, {}, route);
  auto checked = updater::check_for_update(settings_for(), *client, std::chrono::seconds(5));
  ASSERT_FALSE(checked);
  // The front end shows its connection sentence for texts holding "network".
  EXPECT_TRUE(checked.error().starts_with("network error: ")) << checked.error();
}
