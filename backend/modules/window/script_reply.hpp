#pragma once
// Answers to the page's messages. A value handed back to the page must be made in a script
// context, and the only safe one is the context WebKit itself holds for its messages: WebKit
// drops that context after some quiet seconds and makes a new one for the next message, and a
// second context kept alive beside it (by the shell or by a late answer) makes WebKit free
// memory twice when one of the two goes away. So no context is kept: an answer borrows the one
// of the latest message while WebKit still holds it, and otherwise asks the page for a value,
// whose context is WebKit's current one.
#include <webkit2/webkit2.h>

#include <string>

namespace kerno::window::script_reply {

// Notes the context a message arrived in (the handler calls it for each message).
void note_message(JSCValue* message);

// Answers `reply` with the text `answer` and releases one reference to it. Main thread only.
void answer(WebKitWebView* view, WebKitScriptMessageReply* reply, std::string answer);

}  // namespace kerno::window::script_reply
