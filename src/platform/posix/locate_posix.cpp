/*
 * Looks programs up in a ':'-separated folder list such as PATH, and measures and cuts path text
 * in bytes, backing a cut up to the start of a UTF-8 character.
 */
#include "platform/locate.h"
#include "platform/posix/path_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace plat {

const char* const exe_suffix = "";
const char* const known_compiler_dir = "";
const char* const math_link_flags = " -lm";

std::string path_search(std::string_view name, std::string_view folders) {
  if (name.empty() || name.find('/') != std::string_view::npos) return "";
  // Each pass takes the text before the next ':' (all of it when none is left): "/bin::x:/usr/bin"
  // tries /bin, skips the empty and relative entries, then tries /usr/bin.
  for (;;) {
    const size_t colon = folders.find(':');
    const std::string_view dir = folders.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return "";
    folders.remove_prefix(colon + 1);
  }
}

std::string search_program(const std::string& file_name) {
  const char* path = std::getenv("PATH");
  return path ? path_search(file_name, path) : "";
}

size_t path_units(std::string_view text) { return text.size(); }

size_t path_prefix_bytes(std::string_view text, size_t max_units) {
  if (text.size() <= max_units) return text.size();
  // "aé" is bytes 61 C3 A9; with max_units 2 the cut lands on A9, a continuation byte, so it steps
  // back to 1.
  size_t n = max_units;
  // Step back over continuation bytes so the cut never splits a character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace plat
