// The judge's work folder on Linux: a tmpfs of its own with a size and a file-count bound, so
// that no program can fill the disk or grow a chain of folders, and everything in it goes at
// once. As root it is mounted on the folder in a mount namespace private to the judging thread
// (and the children it starts). An ordinary user has no right to mount: a short-lived helper
// mounts it on the folder in a user and mount namespace of its own and hands back descriptors
// of those namespaces and of the file system's root. The judge names the folder
// /proc/self/fd/<n>; its children join the namespaces before anything else, so that they see
// the folder where it is (their getcwd works). It all lives as long as those descriptors (and
// whatever still runs in it); should the judge die, it dies with it.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/posix/sandbox_posix.h"
#include "platform/posix/unique_fd.h"
#include "platform/proc.h"

namespace plat {
namespace {

constexpr long tmpfs_magic = 0x01021994;
constexpr char view_prefix[] = "/proc/self/fd/";
// Clear of the numbers a child moves its standard handles and pipes to (0 to 4).
constexpr int lowest_view_fd = 10;

// Once per thread: a mount namespace of its own, which receives the system's mounts but sends
// none back. Threads share the other namespaces and everything else.
bool private_mounts() {
  static thread_local int state = 0;  // 0 not tried, 1 done, -1 not possible
  if (state == 0) {
    state = -1;
    if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) == 0)
      state = 1;
  }
  return state == 1;
}

const char* tmpfs_options() {
  static char options[96];
  static std::once_flag once;
  std::call_once(once, [] {
    std::snprintf(options, sizeof options, "size=%llu,nr_inodes=%u,mode=0700",
                  static_cast<unsigned long long>(work_folder_bytes), work_folder_files);
  });
  return options;
}

// The folders named through /proc/self/fd: the file system's root, the namespaces it is
// mounted in, and the (empty) folder it is mounted on.
struct view {
  int fd;
  int user_ns;
  int mnt_ns;
  std::string dir;
};
// The registry's own: the file system and its namespaces live as long as these descriptors.
struct owned_view {
  unique_fd fd, user_ns, mnt_ns;
  std::string dir;
  view names() const { return {fd.get(), user_ns.get(), mnt_ns.get(), dir}; }
};
std::mutex views_lock;
std::vector<owned_view> views;

// The view named by dir (a copy), or fd -1; with inside, also the view a folder in it lies in.
view find_view(const std::string& dir, bool inside = false) {
  view none{-1, -1, -1, {}};
  if (dir.compare(0, sizeof view_prefix - 1, view_prefix) != 0) return none;
  const char* p = dir.c_str() + sizeof view_prefix - 1;
  if (*p < '0' || *p > '9') return none;
  int fd = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (fd > 1000000) return none;
    fd = fd * 10 + (*p - '0');
  }
  if (*p && !(inside && *p == '/')) return none;
  std::lock_guard<std::mutex> hold(views_lock);
  for (const owned_view& v : views)
    if (v.fd.get() == fd) return v.names();
  return none;
}

// The helper's side: a copy of us (not our memory itself: its /proc files must be its user's
// to write its id maps, so it alone may become dumpable) sharing our descriptor table, which we
// wait for. It reports the failed step (0: none) and the descriptor through the pipe.
struct helper_request {
  const char* dir;
  const char* options;
  char uid_map[32];
  char gid_map[32];
  int report;  // write end of the pipe
};

struct helper_report {
  int failed;
  int fds[3];  // the file system's root, the user and the mount namespace: close-on-exec, ours
};

bool write_file(const char* path, const char* text) {
  unique_fd fd(open(path, O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  const ssize_t want = ssize_t(std::strlen(text));
  return write(fd.get(), text, size_t(want)) == want;
}

// Opens path where the children's moves of their standard handles cannot reach it.
int open_high(const char* path, int flags) {
  unique_fd fd(open(path, flags | O_CLOEXEC));
  if (!fd.valid()) return -1;
  return fcntl(fd.get(), F_DUPFD_CLOEXEC, lowest_view_fd);
}

int helper_steps(const helper_request* r, helper_report* out) {
  // The judge's memory is kept from other processes; this copy holds nothing it would not
  // show anyway to its own user, and must own its /proc files to map its ids.
  if (prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0) return 1;
  // A user namespace where we may mount, holding our own ids only (files the judge makes from
  // outside must map, or the file system refuses them).
  if (syscall(SYS_unshare, CLONE_NEWUSER | CLONE_NEWNS) != 0) return 2;
  if (!write_file("/proc/self/setgroups", "deny") || !write_file("/proc/self/uid_map", r->uid_map) ||
      !write_file("/proc/self/gid_map", r->gid_map))
    return 3;
  if (mount("tavrin-work", r->dir, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOATIME, r->options) != 0)
    return 4;
  out->fds[0] = open_high(r->dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  out->fds[1] = open_high("/proc/self/ns/user", O_RDONLY);
  out->fds[2] = open_high("/proc/self/ns/mnt", O_RDONLY);
  return out->fds[0] < 0 || out->fds[1] < 0 || out->fds[2] < 0 ? 5 : 0;
}

int helper_main(void* arg) {
  const auto* r = static_cast<const helper_request*>(arg);
  helper_report report{0, {-1, -1, -1}};
  report.failed = helper_steps(r, &report);
  const bool told = write(r->report, &report, sizeof report) == ssize_t(sizeof report);
  // The namespaces and the file system stay with the descriptors.
  _exit(told ? 0 : 1);
}

// A bounded tmpfs mounted on dir by a helper in a user namespace, or none (fd -1) where the
// kernel allows no user namespaces (or refuses the mount).
owned_view tmpfs_in_user_namespace(const std::string& dir) {
  owned_view made{{}, {}, {}, dir};
  helper_request r{};
  r.dir = dir.c_str();
  r.options = tmpfs_options();
  std::snprintf(r.uid_map, sizeof r.uid_map, "%u %u 1", unsigned(geteuid()), unsigned(geteuid()));
  std::snprintf(r.gid_map, sizeof r.gid_map, "%u %u 1", unsigned(getegid()), unsigned(getegid()));
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return made;
  unique_fd report_read(pipe_fds[0]), report_write(pipe_fds[1]);
  r.report = report_write.get();
  constexpr size_t stack_size = 64 * 1024;
  void* stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return made;
  // No handler of ours may run in the helper.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = clone(helper_main, static_cast<char*>(stack) + stack_size,
                          CLONE_VFORK | CLONE_FILES | SIGCHLD, &r);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  report_write.reset();
  helper_report report{-1, {-1, -1, -1}};
  if (pid > 0) {
    ssize_t n;
    do n = read(report_read.get(), &report, sizeof report);
    while (n < 0 && errno == EINTR);
    if (n != ssize_t(sizeof report)) report = {-1, {-1, -1, -1}};
    int status;
    while (waitpid(pid, &status, __WALL) < 0 && errno == EINTR) {
    }
  }
  munmap(stack, stack_size);
  // Ours from here (the helper shared our descriptor table), whether it succeeded or not.
  unique_fd root(report.fds[0]), user_ns(report.fds[1]), mnt_ns(report.fds[2]);
  if (report.failed != 0) return made;
  made.fd = std::move(root);
  made.user_ns = std::move(user_ns);
  made.mnt_ns = std::move(mnt_ns);
  return made;
}

// Whether this kernel lets an ordinary user make one (asked once, on a folder of its own).
bool user_namespace_tmpfs_works() {
  static const bool works = [] {
    const std::string temp = temp_dir();
    if (temp.empty()) return false;
    const std::string probe = temp + "/Mesk-probe-" + std::to_string(getpid());
    if (::mkdir(probe.c_str(), 0700) != 0) return false;
    const bool made = tmpfs_in_user_namespace(probe).fd.valid();
    ::rmdir(probe.c_str());
    return made;
  }();
  return works;
}

}  // namespace

bool work_folder_bound(const std::string& dir) {
  if (!private_mounts()) return false;
  return mount("tavrin-work", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOATIME,
               tmpfs_options()) == 0;
}

std::string work_folder_make_bounded(const std::string& dir) {
  if (work_folder_bound(dir)) return dir;
  // Root whose mount failed stays as it is: in a namespace of its own it would be root there,
  // and its runs' own user id has no place in it.
  if (geteuid() == 0) return dir;
  owned_view v = tmpfs_in_user_namespace(dir);
  if (!v.fd.valid()) return dir;
  const std::string name = view_prefix + std::to_string(v.fd.get());
  std::lock_guard<std::mutex> hold(views_lock);
  views.push_back(std::move(v));
  return name;
}

bool work_folder_namespaces(const std::string& dir, int* fd, int* user_ns, int* mnt_ns) {
  const view v = find_view(dir, true);
  *fd = v.fd;
  *user_ns = v.user_ns;
  *mnt_ns = v.mnt_ns;
  return v.fd >= 0;
}

bool work_folder_user_namespace() { return geteuid() != 0 && user_namespace_tmpfs_works(); }

// A bounded work folder is a tmpfs mounted on the folder itself (a root of its own device), or
// one of our own named through its descriptor.
bool work_folder_is_bounded(const std::string& dir) {
  if (find_view(dir, true).fd >= 0) return true;
  struct statfs fs;
  struct stat self, parent;
  return statfs(dir.c_str(), &fs) == 0 && fs.f_type == tmpfs_magic &&
         stat(dir.c_str(), &self) == 0 && stat((dir + "/..").c_str(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

bool work_folder_remove(const std::string& dir) {
  view v = find_view(dir);
  if (v.fd >= 0) {
    {
      // Erasing closes the last names of the namespaces and the file system: they go when no
      // process of the run holds them either. The folder it was mounted on is empty here.
      std::lock_guard<std::mutex> hold(views_lock);
      for (auto it = views.begin(); it != views.end(); ++it)
        if (it->fd.get() == v.fd) {
          views.erase(it);
          break;
        }
    }
    return ::rmdir(v.dir.c_str()) == 0 || dir_delete_tree(v.dir);
  }
  // The file system and all in it go at once; what remains is the empty folder below it.
  if (work_folder_is_bounded(dir)) umount2(dir.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
  return dir_delete_tree(dir);
}

}  // namespace plat
