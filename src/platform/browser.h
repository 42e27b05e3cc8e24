// Handing the start URL to a browser, or to the user.
#pragma once
#include <string>

namespace plat {

// Opens url in a browser: an app-mode window of Edge (Windows) or Chromium/Chrome
// (Linux) when installed, else the default browser. On Linux the URL goes through
// a redirect page readable only by the user, so the token never stands on a
// command line. The result is not reported.
void open_url(const std::string& url);
// Removes what open_url left behind (the redirect page).
void open_url_forget();
// For a process that ends right after open_url (a second instance): waits until the browser
// has opened the redirect page (at most timeout_ms), then removes it.
void open_url_hand_over(int timeout_ms);
// Prints the start URL where the user sees it (stdout on Linux; nothing for the
// windowed Windows program).
void announce_url(const std::string& url);

}  // namespace plat
