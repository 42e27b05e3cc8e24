// Platform-neutral half of the file functions.
#include "platform/fs.h"

#include "platform/locate.h"

namespace plat {

std::string path_join(const std::string& folder, const std::string& name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out += folder;
  out += path_sep;
  out += name;
  out.resize(path_prefix_bytes(out, path_max_units));
  return out;
}

}  // namespace plat
