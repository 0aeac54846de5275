// Opens the web client in the user's browser at start-up, without ever blocking the server.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/result.h"

namespace norrin::app {

struct BrowserOptions {
  // Let the opener's own output through to the log (debug mode); otherwise it is discarded,
  // since openers print pages of noise when no browser is installed.
  bool show_output = false;
};

// Opens url with the system's opener (xdg-open; open on macOS) on a thread of its own and
// returns at once. When the page cannot be opened, logs that the address is to be opened by hand.
void OpenBrowser(const std::string& url, BrowserOptions opts = {});

// The same without logging, waiting at most limit for the opener, for a process that is about
// to exit; the error says why the page could not be opened.
core::Status OpenBrowserAndWait(const std::string& url, BrowserOptions opts,
                        std::chrono::milliseconds limit);

// Starts program (looked up on PATH) with args, standard input from /dev/null and its output
// discarded, or sent to standard error (the log) when show_output, and waits at most limit for it to end (a program still running
// then is left to finish on its own). Error when it cannot be started, exits non-zero or dies.
core::Status runDetachedProgram(const std::string& program, const std::vector<std::string>& args,
                                bool show_output = false,
                                std::chrono::milliseconds limit = std::chrono::hours(24));

}  // namespace norrin::app
