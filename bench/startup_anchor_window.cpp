// Anchor of the window's start: a minimal GTK + WebKitGTK program that opens a 1280x800
// window, loads a page and, like the program's test page script, runs a script after the
// first load that waits for the page's ".welcome-greeting" to be laid out, lets two frames
// pass and posts a message; the program appends "welcome shown" to the file it is given.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <string>

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Kerno</title>
<style>body{margin:0;font-family:"Noto Sans CJK SC",sans-serif}header{height:48px;border-bottom:1px solid #ddd}
.welcome-greeting{padding:32px}</style></head>
<body><header></header><main><section class="welcome-greeting"><h1>欢迎使用</h1>
<p>导入录音或文本，开始转录与校对。</p></section></main></body></html>)";

constexpr const char* kSignalScript = R"((function wait() {
  if (document.querySelector(".welcome-greeting")) {
    requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.signal.postMessage("welcome shown")));
    return;
  }
  requestAnimationFrame(wait);
})();)";

std::string g_signal_file;

void on_signal(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::ofstream(g_signal_file, std::ios::app) << "welcome shown\n";
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED)
    webkit_web_view_evaluate_javascript(view, kSignalScript, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  g_signal_file = argv[1];
  gtk_init(nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "signal");
  g_signal_connect(content, "script-message-received::signal", G_CALLBACK(on_signal), nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(view, kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
