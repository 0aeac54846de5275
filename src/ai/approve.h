// The approval dialog the person at the screen answers before an agent gets a key: zenity on
// Linux (found on PATH), osascript on macOS. Run without a shell, the message passed as one
// argument, the process group killed when the approval's context ends.
#pragma once

#include <string>
#include <vector>

#include "ai/service.h"

namespace norrin::ai {

// True only when the user pressed "允许". No dialog program, no display, a refusal, the 90-second
// give-up, a killed or failed process: false.
bool ApproveAI(const ApprovalContext& ctx, const std::string& message);

// The dialog's command line (program path first) for a message; empty when the platform has no
// dialog program or no display to show it on. Exposed for tests.
std::vector<std::string> ApprovalCommand(const std::string& message);

// The first executable regular file named name in the absolute folders of path_env
// (":"-separated; empty and relative elements are skipped). Empty when there is none.
std::string FindOnPath(const std::string& name, const std::string& path_env);

}  // namespace norrin::ai
