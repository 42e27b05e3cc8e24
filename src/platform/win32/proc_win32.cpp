// Limited child processes on Windows: one job object per run (kill on close, active-process
// limit, per-process memory limit), a suspended start, and a watch loop of 15 ms waits. A
// learner's program also gets the layers of confine_win32.cpp where the system gives them.
#include <windows.h>

#include <atomic>
#include <vector>

#include "platform/fs.h"
#include "platform/proc.h"
#include "platform/win32.h"
#include "platform/win32/confine_win32.h"

namespace plat {

using win::handle_guard;
using win::widen;

namespace {

// The result of a run that never started: the call that failed and its error.
run_result not_started(const char* call) {
  run_result r{};
  r.failed_step = call;
  r.failed_error = GetLastError();
  return r;
}

// The process environment with TMP and TEMP pointing at folder, as a CreateProcessW block.
// A compiler killed mid-way leaves its scratch files behind: they then stay in the work folder,
// which the judge removes, rather than in the user's temporary folder.
std::vector<wchar_t> environment_with_temp(const std::wstring& folder) {
  std::vector<wchar_t> block;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* e = env; *e; e += wcslen(e) + 1) {
      if (_wcsnicmp(e, L"TMP=", 4) == 0 || _wcsnicmp(e, L"TEMP=", 5) == 0) continue;
      block.insert(block.end(), e, e + wcslen(e) + 1);
    }
    FreeEnvironmentStringsW(env);
  }
  for (const wchar_t* name : {L"TMP=", L"TEMP="}) {
    std::wstring entry = name + folder;
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// A program file still in use is tried again this often, this far apart (half a second in all).
constexpr int start_retries = 10;
constexpr DWORD start_retry_ms = 50;

// Set when the system refused the job's user-interface limits on the last run.
std::atomic<bool> ui_limits_refused{false};

// One limited run with the given (inheritable) standard handles.
run_result run_with(const std::string& command_line, const std::string& work_dir, HANDLE in,
                    HANDLE out, uint32_t time_limit_ms, bool compile_mode) {
  handle_guard job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return not_started("CreateJobObject");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                            JOB_OBJECT_LIMIT_PROCESS_MEMORY |
                                            JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
  limits.BasicLimitInformation.ActiveProcessLimit = compile_mode ? 12 : 1;
  limits.ProcessMemoryLimit = SIZE_T(compile_mode ? compile_memory_limit : run_memory_limit);
  if (!SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return not_started("SetInformationJobObject");
  // A learner's program has no business with other windows, the clipboard, the desktop or
  // system settings. Where the system refuses these limits the run goes on with the job's
  // others, and the log says so (sandbox_missing_layers).
  if (!compile_mode) {
    JOBOBJECT_BASIC_UI_RESTRICTIONS ui{};
    ui.UIRestrictionsClass = JOB_OBJECT_UILIMIT_DESKTOP | JOB_OBJECT_UILIMIT_DISPLAYSETTINGS |
                             JOB_OBJECT_UILIMIT_EXITWINDOWS | JOB_OBJECT_UILIMIT_GLOBALATOMS |
                             JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_READCLIPBOARD |
                             JOB_OBJECT_UILIMIT_WRITECLIPBOARD | JOB_OBJECT_UILIMIT_SYSTEMPARAMETERS;
    ui_limits_refused.store(!SetInformationJobObject(job.h, JobObjectBasicUIRestrictions, &ui, sizeof ui));
  }

  std::wstring line = widen(command_line);
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(L'\0');
  std::wstring dir = widen(work_dir);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = out;
  // The child inherits its two standard handles and nothing else: not a connection the server
  // accepted a moment ago on another thread (inheritable until it is marked), nor whatever
  // else the process holds as inheritable.
  HANDLE inherited[2] = {in, out};
  win::confinement layers;
  if (!compile_mode) layers = win::confine_for(dir);
  std::vector<wchar_t> environment;
  if (compile_mode) environment = environment_with_temp(dir);
  PROCESS_INFORMATION pi{};
  // The program file may still be held for a moment by the process that wrote or ran it last
  // (the linker, the previous case, a virus scanner): a sharing conflict is waited out briefly
  // rather than reported as a program that cannot start.
  for (int attempt = 0;; ++attempt) {
    SECURITY_CAPABILITIES caps{};
    win::attribute_list list;
    if (!list.init(layers, inherited, in == out ? 1 : 2, &caps)) {
      if (!layers.any()) return not_started("UpdateProcThreadAttribute");
      win::confine_refused(layers, GetLastError());
      layers = {};
      continue;
    }
    si.lpAttributeList = list.get();
    handle_guard token(layers.low_integrity ? win::confine_low_token() : nullptr);
    if (layers.low_integrity && !token.h) {
      win::confine_refused(layers, GetLastError());
      layers = {};
      continue;
    }
    const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                        EXTENDED_STARTUPINFO_PRESENT;
    void* env = compile_mode ? environment.data() : nullptr;
    const BOOL made =
        token.h ? CreateProcessAsUserW(token.h, nullptr, writable.data(), nullptr, nullptr, TRUE,
                                       flags, env, dir.c_str(), &si.StartupInfo, &pi)
                : CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, flags, env,
                                 dir.c_str(), &si.StartupInfo, &pi);
    if (made) break;
    const DWORD error = GetLastError();
    // A layer the system took on trial and refuses now: the run goes on without the layers.
    if (layers.any() && win::confine_refusal(error) && win::confine_refused(layers, error)) {
      layers = {};
      continue;
    }
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    // A file just let go of by the last case's ending process, or a system short of resources
    // for a moment, can be refused too: tried again the same way. So is the internal error a
    // loaded Wine gives now and then.
    const bool passing = held || error == ERROR_ACCESS_DENIED || error == ERROR_NOT_ENOUGH_MEMORY ||
                         error == ERROR_NO_SYSTEM_RESOURCES || error == ERROR_INTERNAL_ERROR;
    if (!passing || attempt >= start_retries) {
      SetLastError(error);
      return not_started(held ? "CreateProcess (file still in use)" : "CreateProcess");
    }
    Sleep(start_retry_ms);
  }
  handle_guard process(pi.hProcess);
  handle_guard thread(pi.hThread);
  if (!AssignProcessToJobObject(job.h, pi.hProcess)) {
    const run_result failed = not_started("AssignProcessToJobObject");
    TerminateProcess(pi.hProcess, run_killed_exit_code);
    return failed;
  }

  run_result r{};
  r.started = 1;
  const DWORD start = GetTickCount();
  ResumeThread(pi.hThread);
  thread.close_now();

  for (;;) {
    // Sleep until the earlier of its end, the next output check and its deadline.
    const DWORD used = GetTickCount() - start;
    DWORD pause = run_poll_ms;
    if (used <= time_limit_ms && time_limit_ms - used + 1 < pause) pause = time_limit_ms - used + 1;
    if (used > time_limit_ms) pause = 0;
    const DWORD wait = WaitForSingleObject(pi.hProcess, pause);
    // The size test comes first: a flood that ended by itself is still a flood.
    LARGE_INTEGER size;
    if (GetFileSizeEx(out, &size) && uint64_t(size.QuadPart) > run_output_limit) {
      r.output_limited = 1;
      TerminateJobObject(job.h, run_killed_exit_code);
      break;
    }
    if (wait == WAIT_OBJECT_0) break;
    if (DWORD(GetTickCount() - start) > time_limit_ms) {
      r.timed_out = 1;
      TerminateJobObject(job.h, run_killed_exit_code);
      break;
    }
  }
  WaitForSingleObject(pi.hProcess, run_final_wait_ms);
  r.elapsed_ms = GetTickCount() - start;
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  // Caught while running or just after its own end is a matter of timing; an output over the
  // limit always reads as our kill.
  r.exit_code = r.output_limited ? run_killed_exit_code : code;
  return r;  // closing the job (kill on close) ends anything still in it
}

}  // namespace

// The kept files: opened once, shared for reading and writing but never for deletion, so that
// while the judge holds them a program can neither delete nor rename them (nor put a hard link
// or junction in their place); and the judge never opens them by name again anyway.
run_files::~run_files() { close(); }

void run_files::close() {
  if (input_ != -1) CloseHandle(reinterpret_cast<HANDLE>(input_));
  if (output_ != -1) CloseHandle(reinterpret_cast<HANDLE>(output_));
  input_ = output_ = -1;
}

namespace {
HANDLE create_kept(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

bool rewind_and_cut(HANDLE h, bool cut) {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && (!cut || SetEndOfFile(h));
}

// An inheritable duplicate with only the access the child needs.
HANDLE for_child(HANDLE h, DWORD access) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, access, TRUE, 0))
    return INVALID_HANDLE_VALUE;
  return copy;
}
}  // namespace

bool run_files::create(const std::string& input_path, const std::string& output_path) {
  if (ready()) return false;
  HANDLE in = create_kept(input_path);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = create_kept(output_path);
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    return false;
  }
  input_ = reinterpret_cast<intptr_t>(in);
  output_ = reinterpret_cast<intptr_t>(out);
  return true;
}

bool run_files::set_input(std::string_view text) {
  if (!ready()) return false;
  HANDLE h = reinterpret_cast<HANDLE>(input_);
  if (!rewind_and_cut(h, true)) return false;
  size_t done = 0;
  while (done < text.size()) {
    DWORD chunk = DWORD(text.size() - done > (1u << 30) ? (1u << 30) : text.size() - done), put = 0;
    if (!WriteFile(h, text.data() + done, chunk, &put, nullptr) || put == 0) return false;
    done += put;
  }
  return rewind_and_cut(h, false);
}

std::optional<std::string> run_files::output_head(uint64_t cap) const {
  if (!ready()) return std::nullopt;
  HANDLE h = reinterpret_cast<HANDLE>(output_);
  std::string data;
  data.resize(cap);
  uint64_t have = 0;
  while (have < cap) {
    OVERLAPPED at{};
    at.Offset = DWORD(have);
    at.OffsetHigh = DWORD(have >> 32);
    DWORD chunk = DWORD(cap - have > (1u << 30) ? (1u << 30) : cap - have), got = 0;
    if (!ReadFile(h, data.data() + have, chunk, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return std::nullopt;
    }
    if (got == 0) break;
    have += got;
  }
  data.resize(have);
  return data;
}

run_result process_run_limited(const std::string& command_line, const std::string& work_dir,
                               run_files& files, uint32_t time_limit_ms, bool compile_mode) {
  if (!files.ready()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return not_started("run files");
  }
  HANDLE in_kept = reinterpret_cast<HANDLE>(files.input_handle());
  HANDLE out_kept = reinterpret_cast<HANDLE>(files.output_handle());
  if (!rewind_and_cut(out_kept, true) || !rewind_and_cut(in_kept, false))
    return not_started("SetEndOfFile");
  handle_guard in(for_child(in_kept, GENERIC_READ));
  handle_guard out(for_child(out_kept, GENERIC_WRITE));
  if (!in.valid() || !out.valid()) return not_started("DuplicateHandle");
  return run_with(command_line, work_dir, in.h, out.h, time_limit_ms, compile_mode);
}

// The job object is the base of the confinement (process count, memory, and the
// user-interface limits); the layers around it are those of confine_win32.cpp.
std::string sandbox_missing_layers() {
  std::string missing = win::confine_missing();
  if (!ui_limits_refused.load()) {  // not seen refused yet: ask the system on a job of our own
    handle_guard probe(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_BASIC_UI_RESTRICTIONS ui{};
    ui.UIRestrictionsClass = JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_READCLIPBOARD;
    if (probe.valid() && SetInformationJobObject(probe.h, JobObjectBasicUIRestrictions, &ui, sizeof ui))
      return missing;
  }
  return "job UI restrictions (JOBOBJECT_BASIC_UI_RESTRICTIONS)" + (missing.empty() ? "" : ", " + missing);
}

// Nothing bounds the folder's size here; it is readied for the layers of a learner's run.
bool work_folder_bound(const std::string& dir) {
  win::confine_folder(widen(dir));
  return false;
}

bool work_folder_remove(const std::string& dir) {
  win::confine_forget(widen(dir));
  return dir_delete_tree(dir);
}

std::optional<std::string> file_read_head(const std::string& path, uint64_t cap) {
  handle_guard f(CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.valid()) return std::nullopt;
  std::string data;
  data.resize(cap);
  uint64_t have = 0;
  while (have < cap) {
    DWORD chunk = DWORD(cap - have > 1u << 30 ? 1u << 30 : cap - have), got = 0;
    if (!ReadFile(f.h, data.data() + have, chunk, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    have += got;
  }
  data.resize(have);
  return data;
}

uint32_t process_id() { return GetCurrentProcessId(); }

}  // namespace plat
