/*
 * Picks a folder for the current user alone: XDG_RUNTIME_DIR when it is absolute and ours, else
 * /tmp/tavrin-<uid>, made or tightened to 0700.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix.h"

namespace plat {

std::string private_dir() {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg && *xdg == '/' && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid())
    return xdg;
  std::string dir = "/tmp/tavrin-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  // lstat, so a link planted under that name fails the folder test.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return "";
  if ((st.st_mode & 0077) != 0) chmod(dir.c_str(), 0700);
  return dir;
}

}  // namespace plat
