// Platform threads from the inside: which threads the platform started, what runs when one
// ends or is asked to stop, and what happens when one does not stop in time.
#pragma once

#include <functional>

#include "platform/api/types.h"

namespace platform {

using ThreadHook = std::function<void(DWORD thread_id)>;

// Runs on a platform thread after its start routine returned, before its handle is signalled
// (the windowing part tears down the thread's windows and queue here).
void add_thread_exit_hook(ThreadHook hook);
// Runs on the thread that asks `thread_id` to stop (the windowing part posts WM_QUIT to it).
void add_thread_stop_hook(ThreadHook hook);

// True while `thread_id` is a thread started by CreateThread that has not ended.
bool is_platform_thread(DWORD thread_id);
// True once another thread asked the calling thread to stop (TerminateThread).
bool stop_requested();

// How long TerminateThread waits, on the platform clock, for a thread that was asked to stop.
constexpr DWORD kThreadStopGraceMs = 5000;

// Called when a thread asked to stop is still running after the grace time. The default
// records it in the journal and restarts the program (threads are never killed). Tests
// install their own; null restores the default.
void set_stuck_thread_handler(ThreadHook handler);

}  // namespace platform
