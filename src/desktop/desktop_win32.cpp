// The page in the program's own window on Windows: a top-level window hosting the
// WebView2 control, loaded through WebView2Loader.dll in the program folder.
#include <windows.h>
#include <commdlg.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>

#include "desktop/bridge.h"
#include "desktop/desktop.h"
#include "desktop/webview2.h"
#include "log/log.h"
#include "platform/stop.h"
#include "platform/win32.h"
#include "shell/brand_win32.h"
#include "store/store.h"

namespace {

// ---- module state (the window's thread only) ---------------------------------------

HWND window = nullptr;
// Set only by created_invoke, which adds a reference that desktop_run releases after the message
// loop. Null until then, so window_proc tests it before each use.
wv2::ICoreWebView2Controller* controller = nullptr;
// The core view taken from the controller. Null means the page cannot be reached yet;
// close_request and reply_save test it for that reason.
wv2::ICoreWebView2* view = nullptr;
// One slot more than the limit, for the terminating NUL that desktop_run always writes at index
// page_url_limit.
wchar_t page_url[page_url_limit + 1];
std::string page_origin;  // UTF-8, as the page's origin is checked everywhere
// Set while the page is deciding whether to close. A second WM_CLOSE during that wait does
// nothing. Cleared by close_cancel and by the close timeout.
int closing = 0;
// Set only when the page posts its ready message. Until then there is nobody to answer a close
// request, so close_request destroys the window at once.
int app_ready = 0;

// Private messages carry work from WebView2 callbacks to window_proc, so it runs on the window's
// queue after the callback returns. msg_save carries an owned std::string* in LPARAM; msg_failed
// carries an HRESULT.
constexpr UINT msg_save = WM_APP + 20;
constexpr UINT msg_ready = WM_APP + 21;
constexpr UINT msg_close_ready = WM_APP + 22;
constexpr UINT msg_failed = WM_APP + 23;
// timer_stop polls the process stop flag; timer_close bounds the wait for the page's answer to a
// close request.
constexpr UINT_PTR timer_stop = 1;
constexpr UINT_PTR timer_close = 2;
constexpr int icon_resource = 101;

using plat::win::narrow;
using plat::win::widen;

// A null URI, which a failed get_Uri or get_Source leaves behind, counts as foreign. Any other URI
// is narrowed to UTF-8 and compared with the origin of the start URL.
bool local_source(const wchar_t* uri) {
  return uri && same_origin(page_origin, narrow(uri).c_str());
}

// Posting instead of calling setup_failed means its modal message box appears from window_proc,
// not from inside a WebView2 callback.
void fail(HRESULT code) { PostMessageW(window, msg_failed, 0, static_cast<LPARAM>(code)); }

// ---- the five static callback objects ------------------------------------------------

// A WebView2 handler: one pointer to a table of QueryInterface, AddRef, Release, Invoke.
struct handler;
// Laid out like a COM object: handler's only member is this table pointer, so a handler* can be
// passed where an IUnknown* is expected. invoke is a void* because the five callbacks take
// different arguments.
struct handler_vtable {
  HRESULT(STDMETHODCALLTYPE* query)(handler*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* add)(handler*);
  ULONG(STDMETHODCALLTYPE* release)(handler*);
  void* invoke;
};
struct handler {
  const handler_vtable* vtable;
};

// Answers only IUnknown and the one interface id given to the template. *out is cleared first, so
// a refusal leaves it null.
template <std::atomic<LONG>& refs, const IID& iid>
HRESULT STDMETHODCALLTYPE handler_query(handler* self, REFIID wanted, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(wanted, IID_IUnknown) && !IsEqualIID(wanted, iid)) return E_NOINTERFACE;
  *out = self;
  ++refs;
  return S_OK;
}
template <std::atomic<LONG>& refs>
ULONG STDMETHODCALLTYPE handler_add(handler*) {
  return static_cast<ULONG>(++refs);
}
// Static objects: reaching 0 frees nothing.
template <std::atomic<LONG>& refs>
ULONG STDMETHODCALLTYPE handler_release(handler*) {
  return static_cast<ULONG>(--refs);
}

// Each count starts at 1 for the static object itself. The counts only track calls, since release
// never frees anything.
std::atomic<LONG> environment_refs{1}, created_refs{1}, navigation_refs{1}, popup_refs{1}, message_refs{1};

HRESULT STDMETHODCALLTYPE environment_invoke(handler*, HRESULT result, wv2::ICoreWebView2Environment* environment);
HRESULT STDMETHODCALLTYPE created_invoke(handler*, HRESULT result, wv2::ICoreWebView2Controller* created);
HRESULT STDMETHODCALLTYPE navigation_invoke(handler*, wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs* args);
HRESULT STDMETHODCALLTYPE popup_invoke(handler*, wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args);
HRESULT STDMETHODCALLTYPE message_invoke(handler*, wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args);

// For each stem, defines a vtable bound to that stem's counter and invoke function, plus a handler
// that points at it. For example, environment gives environment_vtable and environment_handler.
#define TAVRIN_HANDLER(stem, iid)                                                                  \
  const handler_vtable stem##_vtable = {handler_query<stem##_refs, iid>, handler_add<stem##_refs>, \
                                        handler_release<stem##_refs>, reinterpret_cast<void*>(stem##_invoke)}; \
  handler stem##_handler = {&stem##_vtable};

TAVRIN_HANDLER(environment, wv2::iid_environment_completed)
TAVRIN_HANDLER(created, wv2::iid_controller_completed)
TAVRIN_HANDLER(navigation, wv2::iid_navigation_starting)
TAVRIN_HANDLER(popup, wv2::iid_new_window_requested)
TAVRIN_HANDLER(message, wv2::iid_message_received)
#undef TAVRIN_HANDLER

IUnknown* as_unknown(handler& h) { return reinterpret_cast<IUnknown*>(&h); }

// First step of setup, called when the environment exists. It asks for a controller, whose result
// arrives in created_invoke. It returns S_OK in every case; errors go through fail.
HRESULT STDMETHODCALLTYPE environment_invoke(handler*, HRESULT result, wv2::ICoreWebView2Environment* environment) {
  // The window may already be destroyed while the runtime was starting; then nothing more is
  // created.
  if (!IsWindow(window)) return S_OK;
  if (SUCCEEDED(result) && environment)
    result = environment->CreateCoreWebView2Controller(window, as_unknown(created_handler));
  // Handles a failed HRESULT from either step, and a null environment. A success code without an
  // environment becomes E_FAIL, so the code that is logged and posted is always a failure.
  if (FAILED(result) || !environment) {
    if (!FAILED(result)) result = E_FAIL;
    log_write("E", "WebView2 运行环境创建失败 (0x%08lx)，请确认已安装 WebView2 运行时", static_cast<unsigned long>(result));
    fail(result);
  }
  return S_OK;
}

// Second step. It keeps the controller, sets up the view, registers the three event handlers, fits
// the control to the client area and loads page_url.
HRESULT STDMETHODCALLTYPE created_invoke(handler*, HRESULT result, wv2::ICoreWebView2Controller* created) {
  if (!IsWindow(window)) return S_OK;
  if (FAILED(result) || !created) {
    if (!FAILED(result)) result = E_FAIL;
    log_write("E", "WebView2 控制器创建失败 (0x%08lx)", static_cast<unsigned long>(result));
    fail(result);
    return S_OK;
  }
  // The callback only lends created; the AddRef keeps it alive after return.
  controller = created;
  controller->AddRef();
  controller->get_CoreWebView2(&view);
  if (!view) {
    log_write("E", "WebView2 核心对象不可用");
    fail(E_FAIL);
    return S_OK;
  }
  wv2::ICoreWebView2Settings* settings = nullptr;
  view->get_Settings(&settings);
  if (settings) {
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    settings->Release();
  }
  // One token is reused for all three registrations, because no handler is ever removed.
  wv2::token token{};
  view->add_WebMessageReceived(as_unknown(message_handler), &token);
  view->add_NavigationStarting(as_unknown(navigation_handler), &token);
  view->add_NewWindowRequested(as_unknown(popup_handler), &token);
  // Sets the starting size only; later sizes come from WM_SIZE.
  RECT bounds;
  GetClientRect(window, &bounds);
  controller->put_Bounds(bounds);
  controller->put_IsVisible(TRUE);
  view->Navigate(page_url);
  return S_OK;
}

// Cancels every navigation whose URI is not on the page's origin, so the control stays on the
// local page.
HRESULT STDMETHODCALLTYPE navigation_invoke(handler*, wv2::ICoreWebView2*,
                                            wv2::ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  args->get_Uri(&uri);
  if (!local_source(uri)) args->put_Cancel(TRUE);
  CoTaskMemFree(uri);
  return S_OK;
}

// Marking each new-window request handled, without supplying a new view, means WebView2 opens no
// window of its own for it.
HRESULT STDMETHODCALLTYPE popup_invoke(handler*, wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);
  return S_OK;
}

// Ignores a message from another origin, one whose JSON cannot be read, and one whose UTF-8 size
// is over message_size_limit; none of these gets an answer. Recognised messages are posted to the
// window thread, except close_cancel, which is handled here.
HRESULT STDMETHODCALLTYPE message_invoke(handler*, wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  LPWSTR json = nullptr;
  args->get_Source(&source);
  if (local_source(source) && SUCCEEDED(args->get_WebMessageAsJson(&json)) && json) {
    // With -1 as the length, the count includes the terminating NUL. This checks the converted
    // size before any string is built.
    int size = WideCharToMultiByte(CP_UTF8, 0, json, -1, nullptr, 0, nullptr, nullptr);
    if (size > 0 && static_cast<size_t>(size) <= message_size_limit) {
      std::string text = narrow(json);
      switch (classify_message(text)) {
        case page_message::ready:
          PostMessageW(window, msg_ready, 0, 0);
          break;
        case page_message::close_ready:
          PostMessageW(window, msg_close_ready, 0, 0);
          break;
        case page_message::close_cancel:
          // The page declined to close. Clearing the flag and the timer lets a later close ask the
          // page again.
          closing = 0;
          KillTimer(window, timer_close);
          break;
        case page_message::save: {
          // Ownership travels with the message: window_proc deletes the string after export_file.
          // If posting fails, nobody else will free it, so it is deleted here.
          auto* owned = new std::string(std::move(text));
          if (!PostMessageW(window, msg_save, 0, reinterpret_cast<LPARAM>(owned))) delete owned;
          break;
        }
        case page_message::none:
          break;
      }
    }
  }
  CoTaskMemFree(json);
  CoTaskMemFree(source);
  return S_OK;
}

// ---- export ----------------------------------------------------------------------------

void reply_save(int id, bool ok, bool cancelled, const char* message) {
  // Posts the JSON reply built from the request id and outcome. It is dropped when there is no
  // view.
  std::wstring reply = widen(save_reply_json(id, ok, cancelled, message));
  if (view) view->PostWebMessageAsJson(reply.c_str());
}

// An unreadable request gets no reply. An invalid or out-of-memory one is answered with the id
// check_save managed to read. Otherwise the user picks a path, and the data is written to it in
// one call.
void export_file(std::string* text) {
  save_request req;
  int id = 0;
  switch (check_save(*text, &req, &id)) {
    case save_check::unreadable:
      return;
    case save_check::invalid:
      return reply_save(id, false, false, save_invalid);
    case save_check::no_memory:
      return reply_save(id, false, false, save_no_memory);
    case save_check::ok:
      break;
  }
  // Prefilled with the suggested name. Copying at most MAX_PATH - 1 characters into a zeroed array
  // keeps it terminated. The dialog writes the chosen path back into this buffer.
  wchar_t file[MAX_PATH] = {};
  std::wstring name = widen(req.name);
  wcsncpy(file, name.c_str(), MAX_PATH - 1);
  std::wstring folder = widen(path_join(app_root, export_folder(req.name)));
  // The result is not checked. When the folder already exists the call fails, and the dialog still
  // opens there.
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring extension = widen(export_extension(req.name));

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window;
  dialog.lpstrFilter = L"学习文件\0*.c;*.json\0所有文件\0*.*\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrInitialDir = folder.c_str();
  dialog.lpstrTitle = L"导出学习文件";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  dialog.lpstrDefExt = extension.c_str();
  // GetSaveFileNameW returns zero both on cancel and on error. CommDlgExtendedError is 0 only for
  // a cancel, so cancelled tells the page the user chose not to save.
  if (!GetSaveFileNameW(&dialog)) return reply_save(req.id, false, CommDlgExtendedError() == 0, save_not_saved);

  // CREATE_ALWAYS truncates an existing file; the dialog has already confirmed the overwrite
  // through OFN_OVERWRITEPROMPT.
  HANDLE out = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return reply_save(req.id, false, false, save_no_create);
  DWORD written = 0;
  BOOL wrote = WriteFile(out, req.data.data(), static_cast<DWORD>(req.data.size()), &written, nullptr);
  CloseHandle(out);
  // Only a write of every byte counts as done; a partial write is reported as save_short.
  if (wrote && written == req.data.size()) reply_save(req.id, true, false, save_done);
  else reply_save(req.id, false, false, save_short);
}

// ---- the window ---------------------------------------------------------------------------

void close_request() {
  // The page either answers close-ready, which destroys the window, or close-cancel, or stays
  // silent until timer_close fires.
  if (!view || !app_ready) {
    DestroyWindow(window);
    return;
  }
  if (closing) return;
  closing = 1;
  view->PostWebMessageAsString(L"request-close");
  SetTimer(window, timer_close, close_timeout_ms, nullptr);
}

// Runs when the page has not answered within close_timeout_ms. Answering No leaves the window open
// with closing reset, so the next close asks the page again.
void close_timed_out() {
  KillTimer(window, timer_close);
  closing = 0;
  std::wstring question = widen(close_question);
  if (MessageBoxW(window, question.c_str(), L"Tavrin", MB_YESNO | MB_ICONQUESTION) == IDYES) DestroyWindow(window);
}

void setup_failed(LPARAM code) {
  // LPARAM is pointer-wide. The cast through uint32_t keeps the low 32 bits, where fail placed the
  // HRESULT, so it prints as eight hex digits.
  unsigned long value = static_cast<unsigned long>(static_cast<uint32_t>(code));
  log_write("E", "桌面界面初始化失败 (0x%08lx)", value);
  wchar_t text[600];
  swprintf(text, 600,
           L"桌面界面初始化失败 (0x%08lx)。\n请检查 Microsoft Edge WebView2 Runtime 是否安装。\n也可使用“浏览器模式.bat”继续学习。",
           value);
  MessageBoxW(window, text, L"Tavrin", MB_ICONERROR);
  DestroyWindow(window);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_DESTROY:
      KillTimer(hwnd, timer_stop);
      KillTimer(hwnd, timer_close);
      // Closes the browser control while the window still exists. The final Release calls happen
      // in desktop_run after the loop ends.
      if (controller) controller->Close();
      PostQuitMessage(0);
      return 0;
    case WM_MOVE:
      if (controller) controller->NotifyParentWindowPositionChanged();
      break;
    case WM_SIZE:
      if (controller) {
        RECT bounds;
        GetClientRect(hwnd, &bounds);
        controller->put_Bounds(bounds);
      }
      return 0;
    case WM_SETFOCUS:
      if (controller) controller->MoveFocus(wv2::move_focus_programmatic);
      break;
    case WM_CLOSE:
      close_request();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = window_min_width;
      info->ptMinTrackSize.y = window_min_height;
      return 0;
    }
    case WM_TIMER:
      // The stop flag is set from other threads, as the shutdown API route does, so it is polled
      // here every stop_poll_ms.
      if (wparam == timer_stop && plat::stop_is_set()) DestroyWindow(hwnd);
      else if (wparam == timer_close) close_timed_out();
      return 0;
    case WM_DPICHANGED: {
      // For WM_DPICHANGED, lparam points to the window rectangle Windows suggests for the new DPI.
      // Applying it keeps the window's physical size in step.
      const RECT* r = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case msg_save: {
      // Takes ownership of the string posted by message_invoke and deletes it after the export,
      // whatever the outcome.
      auto* text = reinterpret_cast<std::string*>(lparam);
      export_file(text);
      delete text;
      return 0;
    }
    case msg_ready:
      app_ready = 1;
      log_write("I", "界面加载完成，可以开始练习");
      return 0;
    case msg_close_ready:
      DestroyWindow(hwnd);
      return 0;
    case msg_failed:
      setup_failed(lparam);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Puts the id into the class name so desktop_show_existing can find a window started with the same
// id. For example, id 42 gives the suffix 0000002a.
void class_name(uint32_t id, wchar_t (&name)[80]) { swprintf(name, 80, L"MeskDesktop-%08x", id); }

// Falls back to a 1920x1040 work area when SystemParametersInfoW fails, and to 96 DPI when no
// screen DC or no positive DPI is available. window_rect then sizes and places the window.
rect_i window_place() {
  RECT work{0, 0, 1920, 1040};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return window_rect(dpi > 0 ? dpi : 96, {work.left, work.top, work.right - work.left, work.bottom - work.top});
}

// Which runtime the loader finds, so that the log tells "no runtime" from other failures.
void log_runtime_version(HMODULE loader) {
  using version_fn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  auto version_of = reinterpret_cast<version_fn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  // The loader export is optional; when it is absent, nothing is logged.
  if (!version_of) return;
  LPWSTR text = nullptr;
  HRESULT hr = version_of(nullptr, &text);
  if (SUCCEEDED(hr) && text) log_wide("I", "WebView2 运行时版本: ", narrow(text));
  else log_write("E", "未找到可用的 WebView2 运行时 (0x%08lx)", static_cast<unsigned long>(hr));
  CoTaskMemFree(text);
}

}  // namespace

void desktop_boxes() {}

// Loads the loader DLL, sets up a COM apartment, stores the URL and its origin, and creates the
// window. It then starts environment creation and runs the message loop until WM_DESTROY posts
// quit. It returns 0 when the window was created and 1 otherwise.
int desktop_run(const std::string& url, uint32_t id) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  std::string loader_path = path_join(app_root, "WebView2Loader.dll");
  // LOAD_WITH_ALTERED_SEARCH_PATH makes Windows look for the DLL's own dependencies in its folder,
  // not the caller's.
  HMODULE loader = LoadLibraryExW(widen(loader_path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  auto create_environment = loader ? reinterpret_cast<wv2::create_environment_fn>(reinterpret_cast<void*>(
                                         GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")))
                                   : nullptr;
  if (!create_environment) {
    log_wide("E", "缺少 WebView2Loader.dll: ", loader_path);
    MessageBoxW(nullptr, L"缺少 WebView2Loader.dll，请保留完整程序目录。", L"Tavrin", MB_ICONERROR);
    if (loader) FreeLibrary(loader);
    return 1;
  }
  // The window, the message loop and every WebView2 callback run on this thread, which becomes a
  // single-threaded apartment.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) {
    log_write("E", "桌面窗口初始化失败: CoInitializeEx 0x%08lx", static_cast<unsigned long>(com));
    FreeLibrary(loader);
    return 1;
  }

  // The URL is cut twice. substr limits the UTF-8 bytes, then wcsncpy limits the wide characters.
  // The final slot is set to NUL because wcsncpy leaves no terminator when it fills the buffer.
  std::wstring wide_url = widen(url.substr(0, page_url_limit));
  wcsncpy(page_url, wide_url.c_str(), page_url_limit);
  page_url[page_url_limit] = L'\0';
  page_origin = page_origin_of(url);
  // The folder under the store where the browser keeps its user data.
  std::wstring profile = widen(store_path("desktop-profile"));

  wchar_t name[80];
  class_name(id, name);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = module;
  // LR_SHARED leaves the icons to the system, so they are never destroyed here.
  wc.hIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
  wc.hIconSm = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(icon_resource), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Adding 1 to a system colour index is the Win32 way to use that colour as a class background
  // brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);

  rect_i r = window_place();
  std::wstring title = widen(window_title);
  window = CreateWindowExW(0, name, title.c_str(), WS_OVERLAPPEDWINDOW, r.x, r.y, r.width, r.height, nullptr, nullptr,
                           module, nullptr);
  if (window) {
    shell_brand_window(window, wc.hIcon, wc.hIconSm);
    log_write("I", "桌面窗口已创建（%dx%d）", r.width, r.height);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetTimer(window, timer_stop, stop_poll_ms, nullptr);
    log_runtime_version(loader);
    // Starts the asynchronous chain environment_invoke then created_invoke. If the start itself
    // fails, the code is posted and shown once the loop below runs.
    HRESULT started = create_environment(nullptr, profile.c_str(), nullptr, as_unknown(environment_handler));
    if (FAILED(started)) fail(started);
    MSG msg;
    // GetMessageW returns 0 after the WM_QUIT that WM_DESTROY posts, and -1 on error; either one
    // ends the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Released only after the loop, once no callback can use them.
  if (view) view->Release();
  view = nullptr;
  if (controller) controller->Release();
  controller = nullptr;
  CoUninitialize();
  FreeLibrary(loader);
  // window keeps its handle after destruction, so here it shows whether creation succeeded.
  if (window) {
    log_write("I", "桌面窗口已关闭");
    return 0;
  }
  log_write("E", "桌面窗口创建失败，可改用“浏览器模式.bat”继续学习");
  return 1;
}

// Finds a window of this id's class, restores it if minimized, and brings it forward. Returns
// false when there is none.
bool desktop_show_existing(uint32_t id) {
  wchar_t name[80];
  class_name(id, name);
  HWND found = FindWindowW(name, nullptr);
  if (!found) return false;
  ShowWindow(found, IsIconic(found) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(found);
  return true;
}
