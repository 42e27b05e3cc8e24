/*
 * Opens a URL on Windows: in an Edge app window of 1360 by 900 when msedge.exe exists at the fixed
 * path below, otherwise through the shell's handler for the URL. The forget, hand-over and
 * announce calls do nothing here.
 */
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "platform/browser.h"
#include "platform/win32.h"

namespace plat {

using win::widen;

void open_url(const std::string& url) {
  std::wstring wide_url = widen(url);
  // The URL is cut to 2047 characters; swprintf also limits the Edge arguments to 2048.
  if (wide_url.size() >= 2048) wide_url.resize(2047);
  const wchar_t* edge = L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
  if (GetFileAttributesW(edge) != INVALID_FILE_ATTRIBUTES) {
    wchar_t params[2048];
    swprintf(params, 2048, L"--app=\"%ls\" --window-size=1360,900", wide_url.c_str());
    ShellExecuteW(nullptr, L"open", edge, params, nullptr, SW_SHOWNORMAL);
    return;
  }
  ShellExecuteW(nullptr, L"open", wide_url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void open_url_forget() {}

void open_url_hand_over(int) {}

// A windowed program has no console to print to; the URL is in session.txt.
void announce_url(const std::string&) {}

}  // namespace plat
