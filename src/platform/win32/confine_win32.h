// What confines a learner's program on Windows beyond its job object: an AppContainer with no
// capabilities (else a restricted token at low integrity), and process mitigation policies.
// Each layer is tried once on a suspended system program; a layer the system refuses or
// silently ignores is left out and named by confine_missing().
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace plat::win {

// The layers one run in a work folder gets.
struct confinement {
  PSID app_container = nullptr;  // run in this AppContainer (owned by this module)
  bool low_integrity = false;    // else: a restricted token at low integrity
  DWORD64 mitigations = 0;       // PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY, 0: none
  DWORD child_policy = 0;        // PROC_THREAD_ATTRIBUTE_CHILD_PROCESS_POLICY, 0: none
  bool any() const { return app_container || low_integrity || mitigations || child_policy; }
};

// The attribute list of one launch: the only handles the child may inherit, and the layers.
// handles and caps must outlive the list (the system keeps pointers to them).
class attribute_list {
 public:
  attribute_list() = default;
  attribute_list(const attribute_list&) = delete;
  attribute_list& operator=(const attribute_list&) = delete;
  ~attribute_list();
  bool init(const confinement& layers, HANDLE* handles, size_t count, SECURITY_CAPABILITIES* caps);
  LPPROC_THREAD_ATTRIBUTE_LIST get() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::vector<unsigned char> storage_;
  bool ready_ = false;
  DWORD64 mitigations_ = 0;
  DWORD child_policy_ = 0;
};

// Readies a work folder just made for the layers: grants it (and only it) to the AppContainer
// and labels it low integrity, so the program can read, write and run what is in it.
void confine_folder(const std::wstring& dir);
// The folder goes away: forgets it.
void confine_forget(const std::wstring& dir);
// The layers a run in dir gets (none where the folder could not be readied for them).
confinement confine_for(const std::wstring& dir);
// A fresh primary token for a low-integrity run (nullptr when it cannot be made).
HANDLE confine_low_token();
// A launch with these layers failed with error: true when the system refuses the layers (they
// are then left out from now on), false when it still takes them (the program file is at fault).
bool confine_refused(const confinement& layers, DWORD error);
// Whether error from CreateProcess means the system refused a layer (not the program file).
bool confine_refusal(DWORD error);
// The layers this system does not give, comma-separated (empty when all hold).
std::string confine_missing();

}  // namespace plat::win
