// Starting a limited child on Linux: the steps shared by a run started cold and one set up
// ahead of its turn.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/sandbox_posix.h"
#include "platform/posix/unique_fd.h"

namespace plat::posix {

// Everything a child's plan points to, kept alive until the child has made its exec: the
// child shares our memory until then and must not allocate.
struct launch {
  std::string program;
  std::vector<std::string> args;
  std::vector<char*> argv;
  std::vector<std::string> env_text;
  std::vector<char*> envp;
  sandbox::filter seccomp;  // a copy per child: the child writes its own pid into it
  std::string toolchain;    // the compiler's own folder tree, readable for the compile
  sandbox::child_plan plan{};
};

// Fills l for command_line; false when the line names no program.
bool prepare_launch(launch& l, const std::string& command_line, const std::string& work_dir,
                    int in_fd, int out_fd, uint32_t time_limit_ms, bool compile_mode);

// Starts the child; its pid (and *pidfd) on success, -1 when it never reached its program
// (then *failed_step names the step, errno tells why). With a go pipe in the plan, this returns
// only once the child has been let go (or sent away) and made its exec (or ended).
pid_t spawn(sandbox::child_plan& plan, unique_fd* pidfd, const char** failed_step);

// Kills the child and everything it started.
void kill_group(pid_t pid, int pidfd);

// A description of its own on a file the judge holds open: through the descriptor's magic link,
// never through a name in the work folder. The same file, checked by identity; none when it
// cannot be had.
unique_fd reopen_own(int fd, int flags);

// The work folder, held for the bound checks of a run whose folder has no bound of its own.
unique_fd open_work_dir(const std::string& dir);

}  // namespace plat::posix
