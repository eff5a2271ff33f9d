// The phone's core system library as programs see it: types, errors, time, synchronisation,
// and (as the platform grows) files, processes, libraries, code pages and system queries.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/sync.h"
#include "platform/api/time.h"
#include "platform/api/types.h"

#if __has_include("platform/api/codepage.h")
#include "platform/api/codepage.h"
#endif
#if __has_include("platform/api/files.h")
#include "platform/api/files.h"
#endif
#if __has_include("platform/api/process.h")
#include "platform/api/process.h"
#endif
#if __has_include("platform/api/library.h")
#include "platform/api/library.h"
#endif
#if __has_include("platform/api/sysinfo.h")
#include "platform/api/sysinfo.h"
#endif
#if __has_include("platform/api/mapping.h")
#include "platform/api/mapping.h"
#endif
#if __has_include("platform/api/notify.h")
#include "platform/api/notify.h"
#endif
#if __has_include("platform/api/threads.h")
#include "platform/api/threads.h"
#endif
