#include "platform/posix/runahead_posix.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys.h"

namespace plat {

run_files::ahead::ahead() {
  starter_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      cv_.wait(lock, [this] { return job_ || quit_; });
      if (!job_) return;
      job_ = false;
      lock.unlock();
      unique_fd fd;
      const char* step = nullptr;
      const pid_t started = posix::spawn(launch_.plan, &fd, &step);
      const int why = errno;
      lock.lock();
      pid_ = started;
      pidfd_ = std::move(fd);
      error_ = why;
      failed_step_ = step;
      done_ = true;
      cv_.notify_all();
    }
  });
}

run_files::ahead::~ahead() {
  send_away();
  {
    std::lock_guard<std::mutex> lock(m_);
    quit_ = true;
    cv_.notify_all();
  }
  starter_.join();
}

bool run_files::ahead::take(const std::string& command_line, const std::string& work_dir,
                            uint32_t limit_ms, int in_kept, int out_kept, let_go_child* child) {
  if (command_line != command_line_ || work_dir != work_dir_ || limit_ms != limit_ms_)
    send_away();
  if (!waiting_ && !prepare(command_line, work_dir, limit_ms, in_kept, out_kept)) return false;
  // The child's descriptions are its own, opened when it was set up: their offsets are still
  // at the start, and the files hold this run's input and nothing else.
  if (!launch_.plan.folders) child->work = posix::open_work_dir(work_dir);
  child->start = tick_ms();
  child->pid = release(true, &child->pidfd);
  child->error = errno;
  child->failed_step = failed_step_;
  child->output = std::move(out_);
  in_.reset();
  return true;
}

void run_files::ahead::queue_next(const std::string& command_line, const std::string& work_dir,
                                  uint32_t limit_ms, int in_kept, int out_kept) {
  prepare(command_line, work_dir, limit_ms, in_kept, out_kept);  // failed: the next starts cold
}

bool run_files::ahead::prepare(const std::string& command_line, const std::string& work_dir,
                               uint32_t limit_ms, int in_kept, int out_kept) {
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) return false;
  unique_fd go_read(go[0]), go_write(go[1]);
  unique_fd in = posix::reopen_own(in_kept, O_RDONLY);
  unique_fd out = posix::reopen_own(out_kept, O_WRONLY);
  if (!in.valid() || !out.valid() ||
      !posix::prepare_launch(launch_, command_line, work_dir, in.get(), out.get(), limit_ms,
                             false))
    return false;
  launch_.plan.go_fd = go_read.get();
  go_read_ = std::move(go_read);
  go_write_ = std::move(go_write);
  in_ = std::move(in);
  out_ = std::move(out);
  command_line_ = command_line;
  work_dir_ = work_dir;
  limit_ms_ = limit_ms;
  std::lock_guard<std::mutex> lock(m_);
  job_ = true;
  done_ = false;
  waiting_ = true;
  cv_.notify_all();
  return true;
}

// Lets the waiting child go (or, with go false, sends it away) and waits until it has made its
// exec or ended. Its pid and pidfd, or -1 (errno set) when it never reached the program.
pid_t run_files::ahead::release(bool go, unique_fd* pidfd) {
  if (go) {
    ssize_t n;
    do n = write(go_write_.get(), "g", 1);
    while (n < 0 && errno == EINTR);
  }
  go_write_.reset();  // a child that missed the byte reads the end and leaves
  std::unique_lock<std::mutex> lock(m_);
  cv_.wait(lock, [this] { return done_; });
  done_ = false;
  waiting_ = false;
  go_read_.reset();
  *pidfd = std::move(pidfd_);
  errno = error_;
  return pid_;
}

// The waiting child leaves without running anything.
void run_files::ahead::send_away() {
  if (!waiting_) return;
  unique_fd fd;
  const pid_t pid = release(false, &fd);
  if (pid >= 0 && fd.valid()) {  // it cannot have passed the go, but be sure
    posix::kill_group(pid, fd.get());
    siginfo_t info;
    waitid(P_PIDFD, id_t(fd.get()), &info, WEXITED);
  }
  in_.reset();
  out_.reset();
}

}  // namespace plat
