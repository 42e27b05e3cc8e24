// Layers around a learner's run beyond the job object, in falling-back order:
//   1. an AppContainer without capabilities: no network (loopback included), no access to the
//      user's files, the program folder or other processes; only its work folder is granted;
//   2. else a restricted token (no privileges) at low integrity: nothing of a medium-integrity
//      object can be written (the user's files, the program folder, the judge's process),
//      nor can the judge's windows be sent input; the work folder is labelled low;
//   3. beside either: legacy extension points (AppInit DLLs, hooks) disabled, no child process.
// Each is tried once on a suspended copy of the system's command processor (it never runs an
// instruction) and checked on that process: a layer the system refuses, or takes and ignores,
// is left out and logged, never a reason for a failed judging. The program needs nothing the
// layers take away: its two standard handles are inherited (access was checked when the judge
// opened them), its image and any file it makes lie in the granted folder, and the C runtime
// and system DLLs come from the system folder, which every AppContainer may read and run.
#include "platform/win32/confine_win32.h"

#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/win32.h"

namespace plat::win {

namespace {

// The AppContainer of learners' programs: one per user, made on first use and kept (as the
// system keeps every AppContainer profile).
constexpr wchar_t container_name[] = L"Tavrin.LearnerProgram";

enum layer { container, low_token, mitigation, child_process, layer_count };
const char* const layer_names[layer_count] = {
    "AppContainer", "restricted token at low integrity", "mitigation policy (extension points)",
    "child process policy"};

struct layer_state {
  bool usable = false;
  std::string why;  // why it is not, for the log
};

struct folder_state {
  bool granted = false;  // the AppContainer may use it
  bool labelled = false;  // low integrity
};

std::once_flag probed;
std::mutex lock;  // guards the states after probing, and folders
layer_state layers[layer_count];
PSID container_sid = nullptr;
std::map<std::wstring, folder_state> folders;

// Wine exports AppContainer functions that end the calling process: never call them there.
bool on_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::string error_text(const char* what, unsigned long error) {
  char text[96];
  snprintf(text, sizeof text, "%s %lu", what, error);
  return text;
}

PSID make_container_sid(std::string* why) {
  if (on_wine()) {
    *why = "not offered by Wine";
    return nullptr;
  }
  HMODULE userenv = LoadLibraryExW(L"userenv.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  using create_fn = HRESULT(WINAPI*)(PCWSTR, PCWSTR, PCWSTR, PSID_AND_ATTRIBUTES, DWORD, PSID*);
  using derive_fn = HRESULT(WINAPI*)(PCWSTR, PSID*);
  auto create = userenv ? reinterpret_cast<create_fn>(reinterpret_cast<void*>(
                              GetProcAddress(userenv, "CreateAppContainerProfile")))
                        : nullptr;
  auto derive = userenv ? reinterpret_cast<derive_fn>(reinterpret_cast<void*>(
                              GetProcAddress(userenv, "DeriveAppContainerSidFromAppContainerName")))
                        : nullptr;
  if (!create || !derive) {
    *why = "not offered before Windows 8";
    return nullptr;
  }
  PSID sid = nullptr;
  HRESULT hr = create(container_name, L"Tavrin", L"Tavrin: learners' programs", nullptr, 0, &sid);
  if (hr == HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)) hr = derive(container_name, &sid);
  if (FAILED(hr) || !sid) {
    *why = error_text("profile refused, HRESULT", static_cast<unsigned long>(hr));
    return nullptr;
  }
  return sid;  // FreeSid's to free; kept for the program's life
}

// A primary token like ours without privileges, at low integrity.
HANDLE make_low_token(DWORD* error) {
  HANDLE own = nullptr, restricted = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(),
                        TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT,
                        &own)) {
    *error = GetLastError();
    return nullptr;
  }
  handle_guard own_guard(own);
  if (!CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0, nullptr, 0, nullptr,
                             &restricted)) {
    *error = GetLastError();
    return nullptr;
  }
  SID_IDENTIFIER_AUTHORITY label_authority = SECURITY_MANDATORY_LABEL_AUTHORITY;
  PSID low = nullptr;
  if (!AllocateAndInitializeSid(&label_authority, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0,
                                0, &low)) {
    *error = GetLastError();
    CloseHandle(restricted);
    return nullptr;
  }
  TOKEN_MANDATORY_LABEL label{};
  label.Label.Attributes = SE_GROUP_INTEGRITY;
  label.Label.Sid = low;
  const BOOL set = SetTokenInformation(restricted, TokenIntegrityLevel, &label,
                                       DWORD(sizeof label + GetLengthSid(low)));
  *error = GetLastError();
  FreeSid(low);
  if (!set) {
    CloseHandle(restricted);
    return nullptr;
  }
  return restricted;
}

// Checks on a started (suspended) process whether it got the layers asked for.
bool has_container(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  handle_guard guard(token);
  DWORD is_container = 0, size = 0;
  return GetTokenInformation(token, TokenIsAppContainer, &is_container, sizeof is_container, &size) &&
         is_container;
}

bool has_low_integrity(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  handle_guard guard(token);
  unsigned char buffer[128];
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) return false;
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
  const DWORD rid = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
  return rid <= SECURITY_MANDATORY_LOW_RID;
}

using policy_query = BOOL(WINAPI*)(HANDLE, PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);

policy_query mitigation_query() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? reinterpret_cast<policy_query>(reinterpret_cast<void*>(
                      GetProcAddress(kernel, "GetProcessMitigationPolicy")))
                : nullptr;
}

bool has_policy(HANDLE process, PROCESS_MITIGATION_POLICY which) {
  policy_query query = mitigation_query();
  if (!query) return false;
  DWORD flags = 0;  // both policies are one DWORD of flags, the first bit the one we ask for
  return query(process, which, &flags, sizeof flags) && (flags & 1);
}

// Starts the system's command processor under the layers of one probe; true when it started,
// has them, and then ran to its end (exit code 0). Running it matters: a layer that lets a
// process start but not load its DLLs or run would otherwise fail every learner's program.
bool probe(const confinement& c, HANDLE token, DWORD* error, bool (*check)(HANDLE)) {
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH - 16) {
    *error = GetLastError();
    return false;
  }
  std::wstring line = L"\"" + std::wstring(system) + L"\\cmd.exe\" /c exit 0";
  attribute_list attributes;
  SECURITY_CAPABILITIES caps{};
  if (!attributes.init(c, nullptr, 0, &caps)) {
    *error = GetLastError();
    return false;
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.lpAttributeList = attributes.get();
  PROCESS_INFORMATION pi{};
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
  const BOOL made =
      token ? CreateProcessAsUserW(token, nullptr, line.data(), nullptr, nullptr, FALSE, flags,
                                   nullptr, system, &si.StartupInfo, &pi)
            : CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, system,
                             &si.StartupInfo, &pi);
  if (!made) {
    *error = GetLastError();
    return false;
  }
  bool held = check(pi.hProcess);
  if (held) {
    DWORD code = STILL_ACTIVE;
    if (ResumeThread(pi.hThread) == static_cast<DWORD>(-1))
      *error = GetLastError();
    else if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0)
      *error = ERROR_TIMEOUT;
    else if (!GetExitCodeProcess(pi.hProcess, &code))
      *error = GetLastError();
    else if (code != 0)
      *error = code;  // it started and failed: its exit code (e.g. a DLL it could not load)
    held = code == 0;
  }
  TerminateProcess(pi.hProcess, 1);
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return held;
}

void try_layer(layer which, const confinement& c, HANDLE token, bool (*check)(HANDLE)) {
  DWORD error = 0;
  if (probe(c, token, &error, check)) {
    layers[which].usable = true;
    return;
  }
  layers[which].why = error ? error_text("refused, error", error) : "ignored by the system";
}

void probe_all() {
  confinement c;
  container_sid = make_container_sid(&layers[container].why);
  if (container_sid) {
    c.app_container = container_sid;
    try_layer(container, c, nullptr, has_container);
    c = {};
  }
  DWORD error = 0;
  if (HANDLE token = make_low_token(&error)) {
    try_layer(low_token, c, token, has_low_integrity);
    CloseHandle(token);
  } else {
    layers[low_token].why = error_text("token refused, error", error);
  }
  if (!mitigation_query()) {
    layers[mitigation].why = layers[child_process].why = "not offered before Windows 8";
    return;
  }
  c.mitigations = PROCESS_CREATION_MITIGATION_POLICY_EXTENSION_POINT_DISABLE_ALWAYS_ON;
  try_layer(mitigation, c, nullptr, [](HANDLE p) { return has_policy(p, ProcessExtensionPointDisablePolicy); });
  c = {};
  c.child_policy = PROCESS_CREATION_CHILD_PROCESS_RESTRICTED;
  try_layer(child_process, c, nullptr, [](HANDLE p) { return has_policy(p, ProcessChildProcessPolicy); });
}

void ensure_probed() { std::call_once(probed, probe_all); }

// Adds an inheritable allow entry for sid to the folder's own list.
bool grant(const std::wstring& dir, PSID sid) {
  PACL old_dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &old_dacl, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = FILE_ALL_ACCESS;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  PACL new_dacl = nullptr;
  DWORD result = SetEntriesInAclW(1, &access, old_dacl, &new_dacl);
  if (result == ERROR_SUCCESS)
    result = SetNamedSecurityInfoW(const_cast<LPWSTR>(dir.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION, nullptr, nullptr, new_dacl, nullptr);
  LocalFree(new_dacl);
  LocalFree(sd);
  return result == ERROR_SUCCESS;
}

// Low integrity, inherited by what is made in it, so a low-integrity program may write there.
bool label_low(const std::wstring& dir) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"S:(ML;OICI;NW;;;LW)", SDDL_REVISION_1,
                                                            &sd, nullptr))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL sacl = nullptr;
  DWORD result = ERROR_INVALID_SECURITY_DESCR;
  if (GetSecurityDescriptorSacl(sd, &present, &sacl, &defaulted) && present)
    result = SetNamedSecurityInfoW(const_cast<LPWSTR>(dir.c_str()), SE_FILE_OBJECT,
                                   LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, sacl);
  LocalFree(sd);
  return result == ERROR_SUCCESS;
}

}  // namespace

bool attribute_list::init(const confinement& c, HANDLE* handles, size_t count,
                          SECURITY_CAPABILITIES* caps) {
  const DWORD wanted = (count ? 1 : 0) + (c.app_container ? 1 : 0) + (c.mitigations ? 1 : 0) +
                       (c.child_policy ? 1 : 0);
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, wanted ? wanted : 1, 0, &size);
  storage_.resize(size);
  if (!InitializeProcThreadAttributeList(get(), wanted ? wanted : 1, 0, &size)) return false;
  ready_ = true;
  mitigations_ = c.mitigations;
  child_policy_ = c.child_policy;
  if (count && !UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                          count * sizeof(HANDLE), nullptr, nullptr))
    return false;
  if (c.app_container) {
    *caps = SECURITY_CAPABILITIES{};
    caps->AppContainerSid = c.app_container;  // and no capability at all
    if (!UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_SECURITY_CAPABILITIES, caps,
                                   sizeof *caps, nullptr, nullptr))
      return false;
  }
  if (c.mitigations &&
      !UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY, &mitigations_,
                                 sizeof mitigations_, nullptr, nullptr))
    return false;
  if (c.child_policy &&
      !UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_CHILD_PROCESS_POLICY,
                                 &child_policy_, sizeof child_policy_, nullptr, nullptr))
    return false;
  return true;
}

attribute_list::~attribute_list() {
  if (ready_) DeleteProcThreadAttributeList(get());
}

void confine_folder(const std::wstring& dir) {
  ensure_probed();
  folder_state state;
  std::lock_guard<std::mutex> hold(lock);
  if (layers[container].usable) state.granted = grant(dir, container_sid);
  if (layers[container].usable || layers[low_token].usable) state.labelled = label_low(dir);
  folders[dir] = state;
}

void confine_forget(const std::wstring& dir) {
  std::lock_guard<std::mutex> hold(lock);
  folders.erase(dir);
}

confinement confine_for(const std::wstring& dir) {
  ensure_probed();
  confinement c;
  std::lock_guard<std::mutex> hold(lock);
  auto it = folders.find(dir);
  if (it != folders.end() && it->second.labelled) {
    if (layers[container].usable && it->second.granted) c.app_container = container_sid;
    else if (layers[low_token].usable) c.low_integrity = true;
  }
  if (layers[mitigation].usable)
    c.mitigations = PROCESS_CREATION_MITIGATION_POLICY_EXTENSION_POINT_DISABLE_ALWAYS_ON;
  if (layers[child_process].usable) c.child_policy = PROCESS_CREATION_CHILD_PROCESS_RESTRICTED;
  return c;
}

HANDLE confine_low_token() {
  DWORD error = 0;
  return make_low_token(&error);
}

bool confine_refusal(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_CALL_NOT_IMPLEMENTED;
}

bool confine_refused(const confinement& c, DWORD error) {
  // The system's own program under the same layers tells a refused layer from a program file
  // that cannot start (which a learner's earlier run could have put in place of its own, to
  // have the next one run without the layers).
  if (c.app_container || c.low_integrity || c.mitigations || c.child_policy) {
    handle_guard token(c.low_integrity ? confine_low_token() : nullptr);
    DWORD probe_error = 0;
    confinement same = c;
    same.low_integrity = false;
    if ((!c.low_integrity || token.h) &&
        probe(same, token.h, &probe_error, [](HANDLE) { return true; }))
      return false;
  }
  std::lock_guard<std::mutex> hold(lock);
  const std::string why = error_text("refused at a run, error", error);
  auto drop = [&](layer which) {
    layers[which].usable = false;
    layers[which].why = why;
  };
  if (c.app_container) drop(container);
  if (c.low_integrity) drop(low_token);
  if (c.mitigations) drop(mitigation);
  if (c.child_policy) drop(child_process);
  return true;
}

std::string confine_missing() {
  ensure_probed();
  std::lock_guard<std::mutex> hold(lock);
  std::string out;
  auto add = [&](layer which) {
    if (layers[which].usable) return;
    if (!out.empty()) out += ", ";
    out += std::string(layer_names[which]) + " (" + layers[which].why + ")";
  };
  // The low-integrity token only stands in for a missing AppContainer.
  add(container);
  if (!layers[container].usable) add(low_token);
  add(mitigation);
  add(child_process);
  return out;
}

}  // namespace plat::win
