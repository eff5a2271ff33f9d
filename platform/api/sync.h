// Events, mutexes, semaphores, waits, thread and process identity.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/types.h"

constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES a, BOOL m, BOOL i, LPCWSTR n) { return CreateEventW(a, m, i, n); }
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Releases the threads that wait for the event right now (one of them for an auto-reset event)
// and leaves it reset; a thread that starts waiting later does not see the pulse.
BOOL PulseEvent(HANDLE event);

// Access rights of the open calls (named objects of the device are open to every program).
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x001F0003;

// Open an existing named object; ERROR_FILE_NOT_FOUND when no program holds one of that name.
HANDLE OpenEventW(DWORD desired_access, BOOL inherit_handle, LPCWSTR name);
inline HANDLE OpenEvent(DWORD a, BOOL i, LPCWSTR n) { return OpenEventW(a, i, n); }
HANDLE OpenMutexW(DWORD desired_access, BOOL inherit_handle, LPCWSTR name);
inline HANDLE OpenMutex(DWORD a, BOOL i, LPCWSTR n) { return OpenMutexW(a, i, n); }
HANDLE OpenSemaphoreW(DWORD desired_access, BOOL inherit_handle, LPCWSTR name);
inline HANDLE OpenSemaphore(DWORD a, BOOL i, LPCWSTR n) { return OpenSemaphoreW(a, i, n); }

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES a, BOOL o, LPCWSTR n) { return CreateMutexW(a, o, n); }
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count, LPCWSTR name);
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES a, LONG i, LONG m, LPCWSTR n) { return CreateSemaphoreW(a, i, m, n); }
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);

BOOL CloseHandle(HANDLE handle);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
void Sleep(DWORD milliseconds);
