// The platform's Linux-only helpers, for the Linux files of the window and the shell.
#pragma once
#include <string>

namespace plat {

// The user's own folder for the window's show socket: $XDG_RUNTIME_DIR when it is a folder of
// this user, else /tmp/tavrin-<uid> (made 0700 and checked to be ours); "" when neither works.
std::string private_dir();

}  // namespace plat
