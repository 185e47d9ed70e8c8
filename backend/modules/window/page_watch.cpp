/*
 * Deals with a page that has stopped, on two separate paths. When WebKit signals that the web
 * process ended, a state kept with the signal connection remembers the previous end and decides
 * between loading the page again and closing. When the window is to close, a script evaluation and
 * a timer race, and a question dialog may join them; they share one object, whose settled flag
 * lets the first outcome win. The callbacks run on the GTK main loop, so neither state needs a
 * lock.
 */
#include "page_watch.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>

#include "base/desktop_log.hpp"
#include "web_view.hpp"

namespace kerno::window::page_watch {

namespace {

constexpr gint64 kSecondEndWindowUs = 60 * G_USEC_PER_SEC;
constexpr guint kPageAnswerMs = 2000;

const char* reason_name(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded_memory_limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "terminated_by_api";
  }
  return "unknown";
}

struct ReloadState {
  Watch watch;
  gint64 last_end_us = 0;  // monotonic time of the last unasked end, 0 before the first
};

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* state = static_cast<ReloadState*>(data);
  base::desktop_log::append_desktop_log_line(state->watch.data_root,
                                          fmt::format("WARN web_process_terminated reason={}", reason_name(reason)));
  // An end asked for through the API is only logged: it neither reloads the page nor counts
  // towards two ends in a minute.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gint64 now = g_get_monotonic_time();
  // The zero test matters because the monotonic clock may itself still be under a minute, which
  // would make a first end look like a second. With ends at 100 s and 140 s the gap of 40 s closes
  // the window; with 100 s and 160 s it is not below 60 s, and the page is loaded again.
  const bool again = state->last_end_us != 0 && now - state->last_end_us < kSecondEndWindowUs;
  state->last_end_us = now;
  if (!again) {
    base::desktop_log::append_desktop_log_line(state->watch.data_root, "INFO web_process_page_reloaded");
    webkit_web_view_load_uri(view, web_view::kEntryUrlAfterWebProcessEnd);
    return;
  }
  base::desktop_log::append_desktop_log_line(state->watch.data_root, "WARN web_process_ended_twice_closing");
  GtkWidget* message = gtk_message_dialog_new(state->watch.window, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                              "页面在一分钟内两次意外退出，Kerno 将关闭。请重新启动 Kerno。");
  gtk_window_set_title(GTK_WINDOW(message), "Kerno");
  gtk_dialog_run(GTK_DIALOG(message));
  gtk_widget_destroy(message);
  state->watch.close_window();
}

// One close request's wait for the page: settled by the page's answer or by the user's choice
// to close without it. While the question is shown, a late answer withdraws it.
struct CloseWait {
  Watch watch;
  bool settled = false;
  GtkWidget* question = nullptr;
};

void withdraw_question(CloseWait& wait) {
  if (!wait.question) return;
  GtkWidget* question = wait.question;
  wait.question = nullptr;
  gtk_widget_destroy(question);
}

void close_without_page(CloseWait& wait, const char* why) {
  // The script's callback can still come here after the user chose to close; the flag keeps the
  // window from being closed twice.
  if (wait.settled) return;
  wait.settled = true;
  withdraw_question(wait);
  base::desktop_log::append_desktop_log_line(wait.watch.data_root, fmt::format("WARN window_closed_without_page {}", why));
  wait.watch.close_window();
}

// Positive, as GTK's own response ids are negative.
constexpr int kCloseNowResponse = 1;

// A busy machine can hold a live page's answer for seconds, and closing then would drop what it
// had not written yet: the user decides between waiting and closing now.
void ask_whether_to_close(const std::shared_ptr<CloseWait>& wait) {
  // The timer is not cancelled when the page answers in time, so it gets here anyway and must find
  // nothing to do.
  if (wait->settled || wait->question) return;
  GtkWidget* question = gtk_message_dialog_new(wait->watch.window, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
                                               "页面没有响应。可以等它恢复，或立即关闭 Kerno（尚未保存的修改可能丢失）。");
  gtk_window_set_title(GTK_WINDOW(question), "Kerno");
  gtk_dialog_add_button(GTK_DIALOG(question), "立即关闭(_C)", kCloseNowResponse);
  gtk_dialog_add_button(GTK_DIALOG(question), "等待(_W)", GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  wait->question = question;
  g_signal_connect_data(question, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                          // A copy: destroying the question frees what `data` points at.
                          const std::shared_ptr<CloseWait> wait = *static_cast<std::shared_ptr<CloseWait>*>(data);
                          if (response == kCloseNowResponse) {
                            close_without_page(*wait, "reason=page_unresponsive");
                            return;
                          }
                          // Any other response means waiting, also GTK_RESPONSE_DELETE_EVENT from
                          // closing the dialog itself. The wait stays unsettled, but its timer has
                          // fired and asks no more; the pending evaluation can still settle it,
                          // and closes the window if it fails.
                          base::desktop_log::append_desktop_log_line(wait->watch.data_root, "INFO page_unanswered_close_waiting");
                          withdraw_question(*wait);
                        }),
                        new std::shared_ptr<CloseWait>(wait),
                        +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<CloseWait>*>(data); }, GConnectFlags(0));
  base::desktop_log::append_desktop_log_line(wait->watch.data_root, "WARN page_unanswered_close_asked");
  gtk_widget_show_all(question);
}

}  // namespace

void reload_after_web_process_ends(const Watch& watch) {
  g_signal_connect_data(watch.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                        new ReloadState{watch, 0},
                        +[](gpointer data, GClosure*) { delete static_cast<ReloadState*>(data); }, GConnectFlags(0));
}

void close_unless_page_answers(const Watch& watch) {
  // Shared by the round trip's callback, the timer and the question; the last one to finish frees it.
  auto wait = std::make_shared<CloseWait>(CloseWait{watch});
  // The script's value does not matter: it can finish only when the page's thread is free, so a
  // result of any kind shows a live page.
  webkit_web_view_evaluate_javascript(
      watch.view, "true", -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes over the heap copy of the shared pointer, so both ways out free it.
        std::unique_ptr<std::shared_ptr<CloseWait>> wait(static_cast<std::shared_ptr<CloseWait>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) {
          g_object_unref(value);
          if ((*wait)->settled) return;
          (*wait)->settled = true;  // the page lives and decides about the close itself
          if ((*wait)->question) base::desktop_log::append_desktop_log_line((*wait)->watch.data_root, "INFO page_answered_close_question_withdrawn");
          withdraw_question(**wait);
          return;
        }
        // No value means the evaluation failed, as when the web process is gone; the window then
        // closes without waiting for the timer.
        g_error_free(error);
        close_without_page(**wait, "reason=no_page");
      },
      new std::shared_ptr<CloseWait>(wait));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPageAnswerMs,
      +[](gpointer data) -> gboolean {
        ask_whether_to_close(*static_cast<std::shared_ptr<CloseWait>*>(data));
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<CloseWait>(wait), +[](gpointer data) { delete static_cast<std::shared_ptr<CloseWait>*>(data); });
}

}  // namespace kerno::window::page_watch
