// The next run of a submission, set up while the current one runs, so that the sandbox's
// set-up is off the path between two cases.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/posix/spawn_posix.h"
#include "platform/posix/unique_fd.h"
#include "platform/proc.h"

namespace plat {

// A child let go for its run: what watching it needs.
struct let_go_child {
  pid_t pid = -1;  // -1: it never reached its program (failed_step and error say why)
  unique_fd pidfd;
  unique_fd output;  // its own description of the kept output file
  unique_fd work;    // the work folder where it has no bound of its own, else none
  uint32_t start = 0;  // the tick it was let go at: the run's clock
  const char* failed_step = nullptr;
  int error = 0;
};

// A thread of its own starts each child and stays blocked in the clone (vfork) until the child
// has made its exec: the child, which shares our memory, then writes only to that thread's
// stack and error number, never to those of a thread that is running. The child does every
// step of its set-up, then waits on the go pipe; the run's clock starts when it is let go.
struct run_files::ahead {
 public:
  ahead();  // throws when no thread can be had
  ~ahead();
  ahead(const ahead&) = delete;
  ahead& operator=(const ahead&) = delete;

  // This run's child, let go: the one waiting when it was made for this very run, else one
  // set up now. false when none can be had (the run then starts cold).
  bool take(const std::string& command_line, const std::string& work_dir, uint32_t limit_ms,
            int in_kept, int out_kept, let_go_child* child);
  // Sets up a child for the next run, to wait until take lets it go.
  void queue_next(const std::string& command_line, const std::string& work_dir,
                  uint32_t limit_ms, int in_kept, int out_kept);

 private:
  bool prepare(const std::string& command_line, const std::string& work_dir, uint32_t limit_ms,
               int in_kept, int out_kept);
  pid_t release(bool go, unique_fd* pidfd);
  void send_away();

  // What the waiting child was made for; a run that differs starts a child of its own.
  std::string command_line_, work_dir_;
  uint32_t limit_ms_ = 0;
  posix::launch launch_;
  unique_fd in_, out_;  // the child's own descriptions of the kept files
  unique_fd go_read_, go_write_;
  bool waiting_ = false;  // a child was asked for and not yet let go or sent away

  // Shared with the starter thread, under m_.
  std::mutex m_;
  std::condition_variable cv_;
  bool job_ = false, done_ = false, quit_ = false;
  pid_t pid_ = -1;
  unique_fd pidfd_;
  int error_ = 0;
  const char* failed_step_ = nullptr;
  std::thread starter_;  // last: it starts once everything it uses is made
};

}  // namespace plat
