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
