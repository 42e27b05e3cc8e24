// Looking a program up in a list of folders (PATH), the one way the platform does it.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// The full path of an executable regular file called name in the first folder of folders (a
// ':'-separated list, as PATH) that holds one, or "" when none does (or name holds a '/').
// Only absolute folders are searched: an empty entry (the current folder to execvp) and a
// relative one are skipped, because the folder current at lookup is not the one a child runs
// in (it starts in its work folder), and a learner's program must never be able to put a file
// where a name we start is looked up.
std::string path_search(std::string_view name, std::string_view folders);

}  // namespace plat
