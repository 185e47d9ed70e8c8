#pragma once
// The engine child this application launched: exit checks, kill, stop, and the start
// task's entry. A stop takes no launch lock, so it may run while a launch waits.
#include <sys/types.h>

#include <chrono>
#include <optional>

#include "base/handle.hpp"
#include "engine/state.hpp"

namespace kerno::engine::bundled::lifecycle {

// Start or adopt the engine under the launch lock; never fails to the caller.
void try_start_bundled(base::AppHandle& app);

// Kills and reaps the child (if any), clears the managed token; phases stopping, stopped.
void stop_bundled(base::AppHandle& app);

// The exit hook's stop: from now on no launch starts or keeps a child.
void stop_bundled_at_exit(base::AppHandle& app);
bool exiting();
// Sleeps `duration` unless the application is exiting; false when it is.
bool sleep_unless_exiting(std::chrono::milliseconds duration);

// Empties the slot when the held child has ended; no log.
void reap_bundled_sidecar_if_exited(base::AppHandle& app);
// True when there is no child to watch or it has ended (logged, slot emptied).
bool bundled_child_exited(base::AppHandle& app);
// Takes the child out, kills and reaps it, clears the managed token.
void drop_bundled_child(base::AppHandle& app);

enum class StoreOutcome { Stored, NoState, Exiting };
// Puts a new child in the slot, killing a child still held; a refused child is killed.
StoreOutcome store_child(base::AppHandle& app, SidecarChild child);
std::optional<pid_t> child_pid(base::AppHandle& app);

}  // namespace kerno::engine::bundled::lifecycle
