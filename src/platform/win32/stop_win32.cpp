/*
 * Cross-process stop signal: a named manual-reset event per id, created by the running copy and
 * polled with stop_is_set, while another copy opens the same name to set it or to share it.
 */
#include <windows.h>

#include "platform/stop.h"
#include "platform/win32.h"

namespace plat {

const wchar_t stop_prefix[] = L"Local\\MeskStop-";
static HANDLE stop_event = nullptr;

void stop_prepare() {}

bool stop_create(uint32_t id) {
  // Manual reset, so once set it stays set for every later poll.
  stop_event = CreateEventW(nullptr, TRUE, FALSE, win::object_name(stop_prefix, id).c_str());
  return stop_event != nullptr;
}

void stop_set() {
  if (stop_event) SetEvent(stop_event);
}

bool stop_is_set() { return stop_event && WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0; }

void stop_close() {
  if (stop_event) CloseHandle(stop_event);
  stop_event = nullptr;
}

bool stop_notify_running(uint32_t id, const std::string&) {
  HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, win::object_name(stop_prefix, id).c_str());
  if (!e) return false;
  SetEvent(e);
  CloseHandle(e);
  return true;
}

bool stop_attach_running(uint32_t id, const std::string&) {
  HANDLE e = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, win::object_name(stop_prefix, id).c_str());
  if (!e) return false;
  stop_event = e;
  return true;
}

}  // namespace plat
