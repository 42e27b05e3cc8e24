// The process's own command line, as UTF-8.
#pragma once
#include <string>
#include <vector>

namespace plat {

// The whole command line: GetCommandLineW on Windows; on Linux the arguments of
// /proc/self/cmdline joined with single spaces.
std::string command_line();
// The text after the program name, leading blanks skipped (what WinMain is given).
std::string command_args();
// The command line split by the system's own rules (CommandLineToArgvW on Windows,
// the process's argv on Linux); empty when splitting fails.
std::vector<std::string> command_argv();

}  // namespace plat
