#include "platform/stop.h"

#include <signal.h>
#include <pthread.h>
#include <sys/types.h>

#include <atomic>

#include "platform/instance.h"

namespace plat {

static std::atomic<bool> stop_flag{false};
static std::atomic<pid_t> stop_target{0};  // second instance: the instance its stop ends

static void on_stop_signal(int) { stop_flag.store(true); }

static sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Runs on the main thread before any other thread exists, so every later thread starts with
// the signals held too until stop_create lets them through.
void stop_prepare() {
  sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool stop_create(uint32_t) {
  stop_flag.store(false);
  struct sigaction sa{};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  bool ok = sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGINT, &sa, nullptr) == 0;
  // A signal that came while the lock was being taken is delivered now, to the handler.
  sigset_t set = stop_signals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  return ok;
}

void stop_set() {
  stop_flag.store(true);
  pid_t target = stop_target.load();
  if (target > 0) kill(target, SIGTERM);
}

bool stop_is_set() { return stop_flag.load(); }

void stop_close() {}

bool stop_notify_running(uint32_t, const std::string& data_dir) {
  long pid = instance_owner(data_dir);
  return pid > 0 && kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

bool stop_attach_running(uint32_t, const std::string& data_dir) {
  long pid = instance_owner(data_dir);
  if (pid <= 0) return false;
  stop_target.store(static_cast<pid_t>(pid));
  return true;
}

}  // namespace plat
