#include <windows.h>
#include <shellapi.h>

#include "platform/cmdline.h"
#include "platform/win32.h"

namespace plat {

using win::narrow;

std::string command_line() { return narrow(GetCommandLineW()); }

// What WinMain gets as its argument text: the program name skipped (quoted or up
// to the first blank), then the blanks after it.
std::string command_args() {
  const wchar_t* p = GetCommandLineW();
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return narrow(p);
}

std::vector<std::string> command_argv() {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return out;
  for (int i = 0; i < count; ++i) out.push_back(narrow(argv[i]));
  LocalFree(argv);
  return out;
}

}  // namespace plat
