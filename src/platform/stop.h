// The stop signal between processes of the same program folder.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// Called before instance_lock: from here on a stop signal (SIGTERM/SIGINT on Linux) waits
// instead of ending the process at once. stop_create lets it through to the stop flag (the
// owner ends in order, however early it comes); instance_abandon lets it end a second
// instance as it would have. Nothing on Windows, where the stop is an event.
void stop_prepare();

// The stop signal: a manual-reset event "Local\MeskStop-%08x" on Windows, an
// in-process flag set by SIGTERM/SIGINT on Linux. Once set it stays set.
bool stop_create(uint32_t id);
void stop_set();
bool stop_is_set();
// Closes the event. On Linux the signals keep setting the flag until the process ends, so a
// late stop signal never cuts the orderly end short.
void stop_close();
// --stop: signals the instance of the same folder; false when none runs.
bool stop_notify_running(uint32_t id, const std::string& data_dir);
// Second instance: makes stop_set() stop the running instance of id; false when
// there is none to stop.
bool stop_attach_running(uint32_t id, const std::string& data_dir);

}  // namespace plat
