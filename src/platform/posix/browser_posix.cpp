#include "platform/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/fs.h"
#include "platform/posix/path_search.h"

extern char** environ;

namespace plat {

static std::string redirect_page;

static bool on_path(const char* name, std::string* full) {
  const char* path = getenv("PATH");
  *full = path ? path_search(name, path) : "";
  return !full->empty();
}

static std::string html_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Starts argv detached: the intermediate child spawns and exits at once, so the
// browser is never our child and never left a zombie.
static bool spawn_detached(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t mid = fork();
  if (mid == 0) {
    setsid();
    pid_t pid;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    _exit(rc == 0 ? 0 : 1);
  }
  if (mid < 0) return false;
  int status = 0;
  while (waitpid(mid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The redirect page lies in a folder only we can enter: $XDG_RUNTIME_DIR when it is ours and
// private, else a fresh folder of our own made by mkdtemp (never a fixed name in /tmp that
// another user could have made first).
static std::string redirect_dir;      // the folder made for the page, removed with it; or ""
static int redirect_watch = -1;       // inotify on the page: tells when the browser opened it
static bool browser_started = false;

static std::string page_folder() {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg && *xdg == '/' && lstat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
      (st.st_mode & 0077) == 0)
    return xdg;
  const char* tmp = getenv("TMPDIR");
  std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  std::string templ = base + "/tavrin-XXXXXX";
  if (!mkdtemp(templ.data())) return "";
  redirect_dir = templ;
  return templ;
}

void open_url(const std::string& url) {
  open_url_forget();  // one page at a time
  std::string dir = page_folder();
  if (dir.empty()) return;
  std::string page = dir + "/tavrin-open-" + std::to_string(getpid()) + ".html";
  std::string e = html_escape(url);
  std::string html = "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" +
                     e + "\"><a href=\"" + e + "\">" + e + "</a>";
  if (!file_replace_atomic(page, html, true)) {
    open_url_forget();
    return;
  }
  redirect_page = page;
  redirect_watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (redirect_watch >= 0 && inotify_add_watch(redirect_watch, page.c_str(), IN_OPEN | IN_ACCESS) < 0) {
    close(redirect_watch);
    redirect_watch = -1;
  }
  std::string file_url = "file://" + page;
  static const char* apps[] = {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"};
  std::string exe;
  for (const char* a : apps) {
    if (on_path(a, &exe)) {
      browser_started = spawn_detached({exe, "--app=" + file_url, "--window-size=1360,900"});
      return;
    }
  }
  if (on_path("xdg-open", &exe)) browser_started = spawn_detached({exe, file_url});
}

void open_url_forget() {
  if (!redirect_page.empty()) unlink(redirect_page.c_str());
  redirect_page.clear();
  if (!redirect_dir.empty()) rmdir(redirect_dir.c_str());
  redirect_dir.clear();
  if (redirect_watch >= 0) close(redirect_watch);
  redirect_watch = -1;
  browser_started = false;
}

void open_url_hand_over(int timeout_ms) {
  if (!redirect_page.empty() && browser_started && redirect_watch >= 0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0) break;
      struct pollfd p{redirect_watch, POLLIN, 0};
      int rc = poll(&p, 1, left);
      if (rc > 0) break;  // the browser has the page open: its name may go
      if (rc < 0 && errno != EINTR) break;
    }
  }
  open_url_forget();
}

void announce_url(const std::string& url) {
  fprintf(stdout, "%s\n", url.c_str());
  fflush(stdout);
}

}  // namespace plat
