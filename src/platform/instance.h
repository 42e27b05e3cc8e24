// One running instance per program folder.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// 32-bit FNV-1a over the UTF-16 code units of the folder path (each unit taken whole).
uint32_t instance_id(const std::string& folder_utf8);

enum class instance_state { owned, taken, failed };
// Takes the instance lock of the program folder whose data folder is data_dir: the named
// mutex "Local\Mesk-%08x" of id on Windows; on Linux an exclusive lock on data_dir/instance.lock
// (holding our pid), so one folder has one owner whatever the environment it is started from.
// taken: another process of the same folder holds it.
instance_state instance_lock(uint32_t id, const std::string& data_dir);
// Orderly end: release and close the lock.
void instance_release();
// Second instance: close the handle without releasing anything. On Linux a stop signal held
// back since stop_prepare ends this process now, as it would have without the hold.
void instance_abandon();
// Pid of the process holding the instance lock of data_dir (Linux), 0 when none does (and
// always 0 on Windows). Only looks: never takes the lock, not even for a moment.
long instance_owner(const std::string& data_dir);

}  // namespace plat
