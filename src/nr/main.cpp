// nr: the command-line client local assistants use to read and, through previewed plans, change
// the stock of the Norrin server beside it.
#include <unistd.h>

#include <string>
#include <vector>

#include "nr/cli.h"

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
  norrin::nr::Outcome o = norrin::nr::Main(args, STDIN_FILENO);
  WriteAll(STDOUT_FILENO, o.out);
  WriteAll(STDERR_FILENO, o.err);
  return o.status;
}
