#include "platform/cmdline.h"

#include <fcntl.h>
#include <unistd.h>

namespace plat {

static std::vector<std::string> read_cmdline() {
  std::vector<std::string> args;
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return args;
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  close(fd);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

std::vector<std::string> command_argv() { return read_cmdline(); }

// Arguments that hold blanks (or are empty) are quoted the way Windows launchers write
// them, so a path with spaces stays one piece for the options that take a path.
static void append_argument(std::string& line, const std::string& a) {
  if (!line.empty()) line += ' ';
  if (a.empty() || a.find_first_of(" \t") != std::string::npos)
    line += '"' + a + '"';
  else
    line += a;
}

std::string command_line() {
  std::string line;
  for (const auto& a : read_cmdline()) append_argument(line, a);
  return line;
}

std::string command_args() {
  auto args = read_cmdline();
  std::string line;
  for (size_t i = 1; i < args.size(); ++i) append_argument(line, args[i]);
  return line;
}

}  // namespace plat
