/*
 * Keeps one running copy per id through a named mutex in the session's Local namespace, held in a
 * single handle shared by this file's functions.
 */
#include <windows.h>

#include "platform/instance.h"
#include "platform/win32.h"

namespace plat {

static HANDLE instance_mutex = nullptr;

instance_state instance_lock(uint32_t id, const std::string&) {
  instance_mutex = CreateMutexW(nullptr, TRUE, win::object_name(L"Local\\Mesk-", id).c_str());
  if (!instance_mutex) return instance_state::failed;
  // A mutex that already existed is opened but not owned, so another copy holds the lock.
  return GetLastError() == ERROR_ALREADY_EXISTS ? instance_state::taken : instance_state::owned;
}

void instance_release() {
  if (!instance_mutex) return;
  ReleaseMutex(instance_mutex);
  CloseHandle(instance_mutex);
  instance_mutex = nullptr;
}

void instance_abandon() {
  if (instance_mutex) CloseHandle(instance_mutex);
  instance_mutex = nullptr;
}

long instance_owner(const std::string&) { return 0; }

}  // namespace plat
