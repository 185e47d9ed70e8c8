#include "input_order.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <tuple>

#include "base/desktop_log.hpp"

namespace kerno::window::input_order {

namespace {

// While input is held, the page is asked whether its thread is free (a script evaluation answers
// only then): at once, and again every turn. A turn in which the page had answered and told no key
// is a quiet one; after this many quiet turns in a row the keys and clicks still counted never reach it
// as key-downs or mouse-downs (a key the page took no key-down for, a press on no part of the
// document): everything held goes on and the count starts again from what the page told. A busy page,
// or one still working through the input, holds it on.
constexpr guint kTurnMs = 500;
constexpr int kQuietTurnsToGiveUp = 4;

// Runs in the page's own document before its scripts: every real key-down and mouse-down is told, in
// order.
constexpr const char* kInputNoteScript =
    "addEventListener('keydown', (e) => { if (e.isTrusted) window.webkit.messageHandlers.keyseen.postMessage(0); }, "
    "true);"
    "addEventListener('mousedown', (e) => { if (e.isTrusted) window.webkit.messageHandlers.pressseen.postMessage(0); }, "
    "true);";

struct State {
  WebKitWebView* view = nullptr;
  std::filesystem::path data_root;
  std::uint64_t keys_sent = 0;  // key presses handed on to WebKit
  std::uint64_t keys_seen = 0;  // key-downs the page told
  std::uint64_t presses_sent = 0;  // button presses handed on to WebKit
  std::uint64_t presses_seen = 0;  // mouse-downs the page told
  std::deque<GdkEvent*> held;   // input that waits, in the order it came
  std::deque<std::tuple<GdkEventType, guint32, guint16>> recent_keys;  // see came_before
  bool handing_on = false;
  guint asking = 0;             // the timer that asks the page while input is held
  std::uint64_t question = 0;   // the current question's number; an answer to an older one is not counted
  bool asked = false;           // the current question is on its way
  bool answered = false;        // the page answered it
  std::uint64_t seen_when_asked = 0;  // key-downs and mouse-downs told when the question went
  int quiet_turns = 0;
};

State g;

std::uint64_t keys_on_their_way() { return g.keys_sent > g.keys_seen ? g.keys_sent - g.keys_seen : 0; }
std::uint64_t presses_on_their_way() { return g.presses_sent > g.presses_seen ? g.presses_sent - g.presses_seen : 0; }
std::uint64_t notes_seen() { return g.keys_seen + g.presses_seen; }

bool is_press(const GdkEvent* event) {
  return event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS;
}

bool is_key(const GdkEvent* event) { return event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE; }

// Counts what is handed on to WebKit: each key press becomes one key-down, each single press of the
// three main buttons one mouse-down (WebKit counts a double click's presses itself and makes nothing
// of GTK's 2- and 3-press events; other buttons may make none).
void count_sent(const GdkEvent* event) {
  if (event->type == GDK_KEY_PRESS) ++g.keys_sent;
  if (event->type == GDK_BUTTON_PRESS && event->button.button >= 1 && event->button.button <= 3) ++g.presses_sent;
}

void stop_asking() {
  if (g.asking == 0) return;
  g_source_remove(g.asking);
  g.asking = 0;
}

// Hands the held input to WebKit in order; a press waits again while keys handed on before it are
// still on their way, and a key while a press handed on before it is.
void hand_on() {
  while (!g.held.empty()) {
    GdkEvent* event = g.held.front();
    if (is_press(event) && keys_on_their_way() > 0) break;
    if (is_key(event) && presses_on_their_way() > 0) break;
    g.held.pop_front();
    count_sent(event);
    g.handing_on = true;
    gtk_widget_event(GTK_WIDGET(g.view), event);
    g.handing_on = false;
    gdk_event_free(event);
  }
  if (g.held.empty()) stop_asking();
}

// Forgets the keys and presses the page did not tell and lets everything held go on.
void start_counting_again() {
  g.keys_seen = g.keys_sent;
  g.presses_seen = g.presses_sent;
  hand_on();
}

void drop_held() {
  if (!g.held.empty())
    base::desktop_log::append_desktop_log_line(g.data_root, fmt::format("INFO input_order_held_dropped held={}", g.held.size()));
  for (GdkEvent* event : g.held) gdk_event_free(event);
  g.held.clear();
  g.keys_seen = g.keys_sent;
  g.presses_seen = g.presses_sent;
  stop_asking();
}

void ask_page() {
  g.asked = true;
  g.answered = false;
  g.seen_when_asked = notes_seen();
  webkit_web_view_evaluate_javascript(
      g.view, "0", -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer number) {
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (value) g_object_unref(value);
        if (GPOINTER_TO_SIZE(number) != g.question) return;
        g.asked = false;
        // A page that could not run it (gone, or loading) did not answer.
        g.answered = value != nullptr;
      },
      GSIZE_TO_POINTER(++g.question));
}

gboolean on_ask_tick(gpointer) {
  g.quiet_turns = g.answered && notes_seen() == g.seen_when_asked ? g.quiet_turns + 1 : 0;
  if (g.quiet_turns >= kQuietTurnsToGiveUp) {
    g.asking = 0;
    base::desktop_log::append_desktop_log_line(
        g.data_root, fmt::format("WARN input_order_{}_untold count={} held={}",
                                 keys_on_their_way() > 0 ? "keys" : "presses",
                                 keys_on_their_way() > 0 ? keys_on_their_way() : presses_on_their_way(), g.held.size()));
    start_counting_again();
    return G_SOURCE_REMOVE;
  }
  // Asked again once answered, so that each turn reads a fresh answer.
  if (!g.asked) ask_page();
  return G_SOURCE_CONTINUE;
}

void hold(const GdkEvent* event) {
  g.held.push_back(gdk_event_copy(event));
  if (g.asking == 0) {
    g.quiet_turns = 0;
    ask_page();
    g.asking = g_timeout_add(kTurnMs, on_ask_tick, nullptr);
  }
}

// A key the page did not take, WebKit hands back to GTK, which brings the same event here again: that
// one reaches GTK's own bindings, not the page, and passes untouched.
bool came_before(const GdkEventKey* event) {
  if (event->time == GDK_CURRENT_TIME) return false;
  const auto key = std::tuple{event->type, event->time, event->hardware_keycode};
  if (std::find(g.recent_keys.begin(), g.recent_keys.end(), key) != g.recent_keys.end()) return true;
  g.recent_keys.push_back(key);
  if (g.recent_keys.size() > 64) g.recent_keys.pop_front();
  return false;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
  if (g.handing_on || came_before(event)) return FALSE;
  if (!g.held.empty() || presses_on_their_way() > 0) {
    hold(reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }
  count_sent(reinterpret_cast<GdkEvent*>(event));
  return FALSE;
}

gboolean on_pointer(GtkWidget*, GdkEvent* event, gpointer) {
  if (g.handing_on) return FALSE;
  if (g.held.empty() && !(is_press(event) && keys_on_their_way() > 0)) {
    count_sent(event);
    return FALSE;
  }
  hold(event);
  return TRUE;
}

void on_key_seen(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  if (g.keys_seen < g.keys_sent) ++g.keys_seen;
  hand_on();
}

void on_press_seen(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  if (g.presses_seen < g.presses_sent) ++g.presses_seen;
  hand_on();
}

}  // namespace

void install(WebKitWebView* view, const std::filesystem::path& data_root) {
  g.view = view;
  g.data_root = data_root;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(content, "script-message-received::keyseen", G_CALLBACK(on_key_seen), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "keyseen");
  g_signal_connect(content, "script-message-received::pressseen", G_CALLBACK(on_press_seen), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "pressseen");
  WebKitUserScript* script = webkit_user_script_new(kInputNoteScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Connected before WebKit's own handlers run (they are the class's, run last).
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key), nullptr);
  for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event"})
    g_signal_connect(view, signal, G_CALLBACK(on_pointer), nullptr);
  // A new document (a reload, or the page's process started again) tells none of the old keys, and
  // input held for the old one was aimed at what it showed: it is dropped, not given to the new one,
  // as soon as the old page's process ends.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_STARTED) drop_held();
                   }),
                   nullptr);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) { drop_held(); }), nullptr);
}

}  // namespace kerno::window::input_order
