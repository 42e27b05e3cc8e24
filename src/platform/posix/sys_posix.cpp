// Environment, error handling, clocks and randomness on Linux.
#include "platform/sys.h"

#include <signal.h>
#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plat {

const char path_list_sep = ':';

std::optional<std::string> env_get(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool env_set(const std::string& name, const std::string& value) {
  // An empty name, or one holding '=', is refused before the system is asked, so env_set returns
  // false for it.
  if (name.empty() || name.find('=') != std::string::npos) return false;
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool env_unset(const std::string& name) {
  // The same name check as env_set, so a name refused there is also refused here.
  if (name.empty() || name.find('=') != std::string::npos) return false;
  return ::unsetenv(name.c_str()) == 0;
}

// With SIGPIPE ignored, a write to a closed pipe or socket fails with EPIPE instead of ending the
// process.
void process_error_mode() { ::signal(SIGPIPE, SIG_IGN); }

local_time time_local() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  time_t secs = ts.tv_sec;
  ::localtime_r(&secs, &tm);
  // tm_year counts from 1900 and tm_mon from 0. Milliseconds come from the nanoseconds, e.g.
  // 123456789 ns gives 123.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
          tm.tm_min,         tm.tm_sec > 59 ? 59 : tm.tm_sec,  // a leap second reads as :59
          static_cast<int>(ts.tv_nsec / 1000000)};
}

int64_t time_now_filetime() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // Adds the 100 ns units from 1601 to 1970 to the Unix time. For example, tv_sec 1 and tv_nsec
  // 500 give the constant + 10000000 + 5.
  return 116444736000000000LL + static_cast<int64_t>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100;
}

uint32_t tick_ms() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Only the low 32 bits are kept, so the value wraps about every 49.7 days.
  return static_cast<uint32_t>(ms);
}

bool random_bytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // getrandom may fill fewer than n bytes or be interrupted by a signal. The loop advances past
    // what arrived and retries until all n are filled.
    ssize_t got = ::getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

void secure_wipe(void* p, size_t n) {
  // A null pointer or zero length does nothing.
  if (p && n) ::explicit_bzero(p, n);
}

}  // namespace plat
