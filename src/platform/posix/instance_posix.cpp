#include "platform/instance.h"

#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace plat {

// Locks on data/instance.lock. The file lives in the program folder itself, so every
// environment that starts this folder (a desktop terminal, sudo -u, cron) meets the same lock,
// and nobody but those who may write the folder can get in the way.
//  - byte 0, an open-file-description lock: the ownership. It belongs to our descriptor, so
//    nothing else this process opens or closes can drop it.
//  - byte 1, a classic record lock: only there so that others can ask who owns the folder
//    (F_GETLK names the holder's pid, never a stale one left in the file).
// Whether someone holds the lock is asked with F_OFD_GETLK/F_GETLK, which take nothing: a
// --stop or a second start looking at the lock never makes a first start find it taken.

static int lock_fd = -1;
static bool lock_owned = false;

static std::string lock_path(const std::string& data_dir) { return data_dir + "/instance.lock"; }

// The lock file opened without following links or blocking on a FIFO, and only when it is a
// plain file with one name (never a link planted to make us write elsewhere). -1 otherwise.
static int open_lock_file(const std::string& data_dir, bool* writable) {
  std::string path = lock_path(data_dir);
  const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
  *writable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | flags);  // another user's
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close(fd);
    return -1;
  }
  return fd;
}

// cmd on the one byte at offset; the lock as the system reports it back for the GETLK commands.
static int lock_byte(int fd, int cmd, short type, off_t offset, struct flock* out = nullptr) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  int rc;
  do {
    rc = fcntl(fd, cmd, &fl);
  } while (rc != 0 && errno == EINTR);
  if (out) *out = fl;
  return rc;
}

instance_state instance_lock(uint32_t, const std::string& data_dir) {
  bool writable = false;
  int fd = open_lock_file(data_dir, &writable);
  if (fd < 0) return instance_state::failed;
  // A file made by another user can still be locked for reading: that too keeps a second
  // owner out, and its owner out while we run.
  short type = writable ? F_WRLCK : F_RDLCK;
  if (lock_byte(fd, F_OFD_SETLK, type, 0) != 0) {
    bool busy = errno == EACCES || errno == EAGAIN;
    if (busy) lock_fd = fd;  // kept open like the second instance's mutex handle
    else close(fd);
    return busy ? instance_state::taken : instance_state::failed;
  }
  lock_byte(fd, F_SETLK, type, 1);  // tells others our pid; ownership does not depend on it
  if (writable) {
    // The lock is what counts; the pid in the file is for people reading it, so a failed
    // write is let go.
    char pid[24];
    int len = snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(getpid()));
    if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid, static_cast<size_t>(len), 0);
  }
  lock_fd = fd;
  lock_owned = true;
  return instance_state::owned;
}

// The lock file itself stays: removing it would let a process that opened the old file and a
// process that creates a new one both believe they own the folder.
void instance_release() {
  if (lock_fd < 0) return;
  // Emptied so a reader finds no owner's pid; a lock file that keeps it is still unlocked.
  (void)!ftruncate(lock_fd, 0);
  lock_byte(lock_fd, F_SETLK, F_UNLCK, 1);
  lock_byte(lock_fd, F_OFD_SETLK, F_UNLCK, 0);
  close(lock_fd);
  lock_fd = -1;
  lock_owned = false;
}

void instance_abandon() {
  if (lock_fd >= 0) close(lock_fd);
  lock_fd = -1;
  lock_owned = false;
  // A stop signal held back while we looked at the lock ends this process now, as it would
  // have without the hold.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

long instance_owner(const std::string& data_dir) {
  if (lock_owned) return 0;  // ours; and opening the file here would drop our pid lock
  int fd = open(lock_path(data_dir).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  long pid = 0;
  struct stat st;
  struct flock fl{};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lock_byte(fd, F_OFD_GETLK, F_WRLCK, 0, &fl) == 0 &&
      fl.l_type != F_UNLCK) {
    // Owned. Its pid lock follows right after the ownership; give a start in progress a moment.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (pid <= 0) {
      if (lock_byte(fd, F_GETLK, F_WRLCK, 1, &fl) == 0 && fl.l_type != F_UNLCK && fl.l_pid > 0) {
        pid = fl.l_pid;
        break;
      }
      if (std::chrono::steady_clock::now() >= end) break;
      usleep(5000);
    }
    if (pid <= 0) {  // a holder in another pid namespace: its own note in the file
      char buf[24] = {};
      ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
      if (n > 0) pid = strtol(buf, nullptr, 10);
    }
  }
  close(fd);
  return pid > 0 && pid != getpid() ? pid : 0;
}

}  // namespace plat
