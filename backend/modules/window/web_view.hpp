#pragma once
// The embedded front end in WebKitGTK: the "kerno" scheme (embedded assets), the "asset"
// scheme (media and peak files), the script bridge and event delivery.
#include <webkit2/webkit2.h>

#include "bridge/command_bridge.hpp"

namespace kerno::window::web_view {

inline constexpr const char* kAppScheme = "kerno";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr const char* kEntryUrl = "kerno://localhost/index.html";
// The entry page loaded again after its web process ended: the query tells the page, which then opens
// the file it had open and offers back its unsaved edits.
inline constexpr const char* kEntryUrlAfterWebProcessEnd = "kerno://localhost/index.html?after=web-process-ended";

// Creates the web view with its schemes and the script message handler. The bridge is
// attached later, once the application has started.
WebKitWebView* create();

// Routes the page's calls to `runtime` and its events to the page.
void attach(WebKitWebView* view, bridge::Runtime& runtime);

}  // namespace kerno::window::web_view
