#include "script_reply.hpp"

namespace kerno::window::script_reply {

namespace {

// The context of the latest message, for as long as WebKit keeps it (a weak reference).
GWeakRef g_message_context;

void answer_in(JSCContext* context, WebKitScriptMessageReply* reply, const std::string& text) {
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply);
}

struct PendingAnswer {
  WebKitScriptMessageReply* reply;
  std::string text;
};

}  // namespace

void note_message(JSCValue* message) { g_weak_ref_set(&g_message_context, jsc_value_get_context(message)); }

void answer(WebKitWebView* view, WebKitScriptMessageReply* reply, std::string text) {
  if (auto* context = static_cast<JSCContext*>(g_weak_ref_get(&g_message_context))) {
    answer_in(context, reply, text);
    g_object_unref(context);
    return;
  }
  // WebKit let go of the context while the page was quiet: a trivial script's result comes in
  // the context WebKit makes for it.
  webkit_web_view_evaluate_javascript(
      view, "0", -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<PendingAnswer*>(data);
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value) {
          note_message(value);
          answer_in(jsc_value_get_context(value), pending->reply, pending->text);
          g_object_unref(value);
        } else {
          // The page is gone; the reply only needs closing.
          webkit_script_message_reply_return_error_message(pending->reply, "page unavailable");
          webkit_script_message_reply_unref(pending->reply);
        }
        delete pending;
      },
      new PendingAnswer{reply, std::move(text)});
}

}  // namespace kerno::window::script_reply
