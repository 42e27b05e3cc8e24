/*
 * Finds programs on the search path and measures UTF-8 path text in UTF-16 units, so a path can be
 * checked or cut against a wide-character limit without converting it.
 */
#include "platform/locate.h"

#include <windows.h>

#include "platform/win32.h"

namespace plat {

const char* const exe_suffix = ".exe";
const char* const known_compiler_dir = "D:\\Dev-Cpp\\MinGW64\\bin\\";
const char* const math_link_flags = "";

namespace {
// UTF-16 units of the UTF-8 sequence led by byte c (continuation bytes count 0).
size_t units_of(unsigned char c) {
  if ((c & 0xC0) == 0x80) return 0;
  // A lead byte from 0xF0 starts a four-byte sequence, which needs a surrogate pair.
  return c >= 0xF0 ? 2 : 1;
}
}  // namespace

std::string search_program(const std::string& file_name) {
  const std::wstring name = win::widen_strict(file_name).value_or(std::wstring());
  if (name.empty()) return "";  // none, or not UTF-8
  wchar_t found[MAX_PATH];
  DWORD n = SearchPathW(nullptr, name.c_str(), nullptr, MAX_PATH, found, nullptr);
  // A result of MAX_PATH or more is the size needed, not a filled path, so it counts as not found.
  if (n == 0 || n >= MAX_PATH) return "";
  return win::narrow(std::wstring_view(found, n));
}

size_t path_units(std::string_view text) {
  size_t units = 0;
  for (unsigned char c : text) units += units_of(c);
  return units;
}

size_t path_prefix_bytes(std::string_view text, size_t max_units) {
  size_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // Stops before a sequence that would pass max_units or run past the text, so a well-formed
    // prefix ends on a character boundary.
    if (units + units_of(c) > max_units || i + len > text.size()) break;
    units += units_of(c);
    i += len;
  }
  return i;
}

}  // namespace plat
