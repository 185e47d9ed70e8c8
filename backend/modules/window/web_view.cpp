#include "web_view.hpp"

#include <cstdlib>

#include <string>
#include <vector>

#include "bridge/asset_protocol.hpp"
#include "bridge/frontend_pages.hpp"
#include "bridge/message_slices.hpp"
#include "bridge/serve/request_policy.hpp"
#include "main_thread.hpp"
#include "script_reply.hpp"
#include "platform/opener.hpp"
#include "utils/test_seams.hpp"
#include "utils/json_input.hpp"

namespace kerno::window::web_view {

namespace {

// Largest slice answered to one ranged request.
constexpr std::uint64_t kMaxAssetChunk = 4 * 1024 * 1024;

bridge::Runtime* g_runtime = nullptr;

// Long calls arrive in slices (see message_slices.hpp), under the same limit as a call to --serve.
bridge::message_slices::Assembler g_slices(bridge::serve::request_policy::kMaxCallBodyBytes);

void finish(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body,
            SoupMessageHeaders* headers) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  if (!g_runtime) {
    finish(request, 503, "text/plain", "starting", nullptr);
    return;
  }
  auto page = bridge::frontend_pages::serve(webkit_uri_scheme_request_get_path(request), g_runtime->context());
  SoupMessageHeaders* headers = nullptr;
  if (page.csp) {
    headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", page.csp->c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
  }
  finish(request, page.status, page.mime, std::move(page.body), headers);
}

void on_asset_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range = request_headers ? soup_message_headers_get_one(request_headers, "Range") : nullptr;
  // Paths arrive as "/<percent-encoded absolute path>".
  std::string encoded = path && *path == '/' ? path + 1 : (path ? path : "");
  auto a = bridge::asset_protocol::serve_asset(encoded, range ? std::optional<std::string_view>(range) : std::nullopt);
  // A ranged request gets at most one chunk; players ask for the rest by range.
  if (a.status == 206) a.range.last = std::min(a.range.last, a.range.first + kMaxAssetChunk - 1);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The page's fetches of peak files are cross-origin (kerno:// to asset://).
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "kerno://localhost");
  if (auto content_range = bridge::asset_protocol::content_range(a); !content_range.empty())
    soup_message_headers_append(headers, "Content-Range", content_range.c_str());
  if (a.status >= 400) {
    finish(request, a.status, "text/plain", a.error, headers);
    return;
  }
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  finish(request, a.status, a.content_type, bridge::asset_protocol::read_range(a), headers);
}

// One of the application's own pages.
bool is_app_uri(const char* uri) { return uri && g_str_has_prefix(uri, "kerno://localhost/"); }

bool is_app_page(WebKitWebView* view) { return is_app_uri(webkit_web_view_get_uri(view)); }

gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                        gpointer user_data) {
  auto* view = static_cast<WebKitWebView*>(user_data);
  if (!g_runtime || !jsc_value_is_string(message)) {
    webkit_script_message_reply_return_error_message(reply, "invalid bridge message");
    return TRUE;
  }
  script_reply::note_message(message);
  char* raw = jsc_value_to_string(message);
  std::string text = raw;
  g_free(raw);
  if (bridge::message_slices::is_slice(text)) {
    auto added = g_slices.add(std::string_view(text));
    using Outcome = bridge::message_slices::Assembler::Outcome;
    if (added.outcome == Outcome::Refused) {
      webkit_script_message_reply_return_error_message(reply, ("invalid bridge message: " + added.text).c_str());
      return TRUE;
    }
    if (added.outcome == Outcome::Partial) {
      // Taken: the page sends the next slice.
      webkit_script_message_reply_ref(reply);
      script_reply::answer(view, reply, "");
      return TRUE;
    }
    text = std::move(added.text);
  }
  auto parsed = utils::json_input::parse(text, utils::json_input::Repeats::Note);
  if (!parsed) {
    webkit_script_message_reply_return_error_message(reply, parsed.error().message.c_str());
    return TRUE;
  }
  Json call = std::move(*parsed);
  bridge::Caller caller{.window = "main", .webview = "main", .local_page = is_app_page(view)};
  // Held until the answer reaches the page.
  webkit_script_message_reply_ref(reply);
  bool taken = g_runtime->bridge().invoke_message(call, caller, [view, reply](Json envelope) {
    main_thread::post([view, reply, text = dump_json(envelope)]() mutable {
      script_reply::answer(view, reply, std::move(text));
    });
  });
  if (!taken) {
    webkit_script_message_reply_return_error_message(reply, "invalid bridge message");
    webkit_script_message_reply_unref(reply);
  }
  return TRUE;
}

// Only our own pages load in the window; links elsewhere go to the system's opener.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_app_uri(uri) && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (uri && webkit_navigation_action_is_user_gesture(action) &&
      (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "mailto:"))) {
    GError* error = nullptr;
    g_app_info_launch_default_for_uri(uri, nullptr, &error);
    if (error) g_error_free(error);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Real-window tests drive the page with one script run after its first load (a test seam). The
// variable is removed at once, so a program this one starts again does not run it. WebKit reports
// the load finished once the document is parsed, which can be before the page's modules ran; they
// have run by DOMContentLoaded, so the script waits for that (or the load event, when WebKit's
// report came after DOMContentLoaded was sent).
void run_test_page_script(WebKitWebView* view) {
  const char* value = utils::test_seams::env("KERNO_TEST_PAGE_SCRIPT");
  if (!value) return;
  auto* script = new std::string(
      std::string("(() => { let ran = false; const run = () => { if (ran) return; ran = true;\n") + value +
      "\n}; if (document.readyState === 'complete') run(); else { document.addEventListener('DOMContentLoaded', run);"
      " window.addEventListener('load', run); } })();");
  ::unsetenv("KERNO_TEST_PAGE_SCRIPT");
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
        auto* pending = static_cast<std::string*>(data);
        if (event != WEBKIT_LOAD_FINISHED || pending->empty()) return;
        webkit_web_view_evaluate_javascript(v, pending->c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        pending->clear();
      }),
      script, +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
}

// The page's process measures its own memory every so often by reading /proc/self/smaps on its main
// thread, which with a long file open holds the page for 20 to 40 ms. WebKit polls every 30 s; the
// program has one page, whose memory grows with the file open in it: a poll every five minutes still
// finds a page that has outgrown the machine.
constexpr double kMemoryPollSeconds = 300;

// Our own context, the default one's settings but for the memory poll (a construct-only setting).
WebKitWebContext* page_context() {
  static WebKitWebContext* context = [] {
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
    auto* made = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    return made;
  }();
  return context;
}

}  // namespace

WebKitWebView* create() {
  WebKitWebContext* context = page_context();
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_scheme, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_asset_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc_message), view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  return view;
}

void attach(WebKitWebView* view, bridge::Runtime& runtime) {
  g_runtime = &runtime;
  g_object_ref(view);
  run_test_page_script(view);
  runtime.bridge().set_delivery([view](const Json& message) {
    std::string script =
        "window.__KERNO_IPC__ && window.__KERNO_IPC__.dispatch(" + dump_json(message) + ");";
    main_thread::post([view, script] {
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  });
}

}  // namespace kerno::window::web_view
