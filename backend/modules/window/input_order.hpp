#pragma once
// Input reaches the page in the order it was given. WebKit queues key events and pointer events
// apart, so while the page's process is busy a click can reach the page before keys typed just before
// it, which then land where the click put the focus; and keys typed just after a click can reach it
// before the click (the click waits in WebKit behind the pointer's last move), landing where the focus
// was. Here a click that comes while keys are still on their way waits for the page to have seen them,
// and a key that comes while a click is on its way waits for the page to have seen the click (listeners
// of the page's own document tell each key-down and mouse-down); input given meanwhile waits behind.
#include <webkit2/webkit2.h>

#include <filesystem>

namespace kerno::window::input_order {

// Watches `view`'s keys and pointer presses and the page's key-down notes; keys the page never told
// of are noted in the desktop log under `data_root`.
void install(WebKitWebView* view, const std::filesystem::path& data_root);

}  // namespace kerno::window::input_order
