// nr: the command-line client local assistants use to read and, through previewed plans, change
// the stock of the Norrin server beside it.
#include <unistd.h>

#include <string>
#include <vector>

#include "nr/cli.h"
#include "nr/mcp.h"

namespace {
void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // nr mcp streams messages for as long as the client talks, unlike the one-answer commands.
  size_t at = !args.empty() && args[0] == "ai" ? 1 : 0;
  if (args.size() > at && args[at] == "mcp") {
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
    return norrin::nr::mcp::Main(rest, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
  }
  norrin::nr::Outcome o = norrin::nr::Main(args, STDIN_FILENO);
  WriteAll(STDOUT_FILENO, o.out);
  WriteAll(STDERR_FILENO, o.err);
  return o.status;
}
