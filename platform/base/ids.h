// Thread ids, process ids and window handles: 32-bit, never reused while the device lives.
// Until a device server hands out leased blocks, each process allocates from a range of its own.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/api/types.h"

namespace platform {

enum class IdKind { Thread, Window, Process };

// Source of fresh ids; the device server client installs one that leases blocks device-wide.
// Asked for IdKind::Process it answers this process's own device-wide id. An answer of 0 means
// it cannot help (no server): the process then uses ids of a range of its own.
using IdSource = std::function<DWORD(IdKind)>;
void set_id_source(IdSource source);

DWORD allocate_id(IdKind kind);
// Window handles keep their two low bits zero.
inline DWORD allocate_window_handle() { return allocate_id(IdKind::Window); }

DWORD current_thread_id();
// The calling thread's id when it has one already, else 0 (never asks for one).
DWORD known_thread_id();
// A thread started by the platform takes the id its creator allocated for it, so that the
// creator can hand the id out before the thread runs. Call first thing on the new thread.
void adopt_thread_id(DWORD id);
DWORD current_process_id();
// The device-wide process id of this process (set by whoever started it, else derived locally).
void set_current_process_id(DWORD pid);

}  // namespace platform
