// Opens the web client in the user's browser at start-up, without ever blocking the server.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"

namespace norrin::app {

// Opens url with the system's opener (xdg-open; open on macOS) on a thread of its own and
// returns at once. A failure to start the opener is only logged.
void OpenBrowser(const std::string& url);

// Starts program (looked up on PATH) with args and waits for it to end, so no zombie is left.
// Error when it cannot be started; its exit status is not judged (openers differ).
core::Status runDetachedProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace norrin::app
