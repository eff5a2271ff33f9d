// The helper table: the navigation code's C library. 100 slots of function addresses, built by
// Env_Create and published beside the environment (Helper_Table); empty slots are null and never
// called. Callers may call the Helper_* functions directly or fetch a slot with HelperSlot<N>.
// 8-bit texts are in the system code page, UTF-16 texts are char16_t; a length of -1 means "up to
// the terminator". The unbounded string slots (2, 3, 8, 9, 10) keep their contract; new code
// uses the bounded variants at the end, which never write past the size they are given.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct TimeParts;

using HelperSlotFn = void (*)();
struct HelperTable {
  HelperSlotFn slot[100];
};

// The published table (null outside Env_Create .. Env_Destroy).
HelperTable* Helper_Table();
// Builds a table (zero-filled, the listed slots set) and publishes it; null without memory.
HelperTable* Helper_CreateTable();
// Frees the table and clears the published pointer when it is the published one.
void Helper_FreeTable(HelperTable* table);

void* Helper_memcpy(void* dest, const void* source, std::size_t bytes);                 // 0
void* Helper_memset(void* dest, int byte, std::size_t bytes);                           // 1
char* Helper_strcpy(char* dest, const char* source);                                    // 2, null source: ""
char* Helper_strcat(char* dest, const char* source);                                    // 3
int Helper_strcmp(const char* a, const char* b);                                        // 4
std::size_t Helper_strlen(const char* s);                                               // 5
char* Helper_strrchr(const char* s, int character);                                     // 7
int Helper_sprintf(char* dest, const char* format, ...);                                // 8
char16_t* Helper_wcscpy(char16_t* dest, const char16_t* source);                        // 9
char16_t* Helper_wcscat(char16_t* dest, const char16_t* source);                        // 10
int Helper_wcscmp(const char16_t* a, const char16_t* b);                                // 11
std::size_t Helper_wcslen(const char16_t* s);                                           // 12
int Helper_WSprintf(char16_t* dest, int units, const char16_t* format, ...);            // 15
int Helper_Utf8ToWide(const char* source, int length, char16_t* dest, int units);      // 20
int Helper_WideToUtf8(const char16_t* source, int units, char* dest, int bytes);       // 21
void* Helper_Malloc(std::size_t bytes);                                                 // 26, zero-filled
void Helper_Free(void* block);                                                          // 27
void* Helper_Realloc(void* block, std::size_t bytes);                                   // 29
int Helper_atoi(const char* s);                                                         // 36
double Helper_FloatOp(double a, double b, int op);                                      // 37
int Helper_FloatCompare(double a, double b, int op);                                    // 38
void Helper_WideToAnsi(const char16_t* source, int units, char* dest, int bytes);      // 40
std::uint32_t Helper_GetTimeMS();                                                       // 43, since local midnight
std::uint32_t Helper_GetUpTimeMS();                                                     // 44, monotonic
std::uint32_t Helper_GetSeconds();                                                      // 45, since 1980-01-06 local
TimeParts* Helper_SecondsToDate(std::uint32_t seconds, std::uint16_t out[7]);          // 46
unsigned long Helper_strtoul(const char* s, char** end, int base);                      // 49
char* Helper_strncpy(char* dest, const char* source, std::size_t n);                    // 50
int Helper_strncmp(const char* a, const char* b, std::size_t n);                        // 51
int Helper_stricmp(const char* a, const char* b);                                       // 52
int Helper_memcmp(const void* a, const void* b, std::size_t bytes);                     // 53, 55
char* Helper_strstr(const char* text, const char* part);                                // 54
int Helper_AnsiToWide(const char* source, int bytes, char16_t* dest, int units);       // 57
int Helper_wcsncmp(const char16_t* a, const char16_t* b, std::size_t n);               // 60
int Helper_StartsWith(const char* prefix, const char* text);                            // 62
int Helper_EndsWith(const char* suffix, const char* text);                              // 63
char* Helper_StrLower(char* s);                                                         // 69
void* Helper_TrackAlloc(void* block, const char* source_path, int line);               // 91
double Helper_FloatFunc(double x, int op);                                              // 96

// Bounded variants for new code (not in the table): the destination size counts the
// terminator; the result is terminated whenever its size is at least 1 and is cut otherwise.
// Each returns the length the full result would have had, so a cut is visible.
std::size_t Helper_strlcpy(char* dest, const char* source, std::size_t size);
std::size_t Helper_strlcat(char* dest, const char* source, std::size_t size);
int Helper_snprintf(char* dest, std::size_t size, const char* format, ...);
int Helper_vsnprintf(char* dest, std::size_t size, const char* format, va_list args);
std::size_t Helper_wcslcpy(char16_t* dest, const char16_t* source, std::size_t units);
std::size_t Helper_wcslcat(char16_t* dest, const char16_t* source, std::size_t units);

// Slot numbers and the type of each filled slot.
template <int N> struct HelperSig;
#define NAV_HELPER_SLOT(n, fn) \
  template <> struct HelperSig<n> { using type = decltype(&fn); };
NAV_HELPER_SLOT(0, Helper_memcpy)
NAV_HELPER_SLOT(1, Helper_memset)
NAV_HELPER_SLOT(2, Helper_strcpy)
NAV_HELPER_SLOT(3, Helper_strcat)
NAV_HELPER_SLOT(4, Helper_strcmp)
NAV_HELPER_SLOT(5, Helper_strlen)
NAV_HELPER_SLOT(7, Helper_strrchr)
NAV_HELPER_SLOT(8, Helper_sprintf)
NAV_HELPER_SLOT(9, Helper_wcscpy)
NAV_HELPER_SLOT(10, Helper_wcscat)
NAV_HELPER_SLOT(11, Helper_wcscmp)
NAV_HELPER_SLOT(12, Helper_wcslen)
NAV_HELPER_SLOT(15, Helper_WSprintf)
NAV_HELPER_SLOT(20, Helper_Utf8ToWide)
NAV_HELPER_SLOT(21, Helper_WideToUtf8)
NAV_HELPER_SLOT(26, Helper_Malloc)
NAV_HELPER_SLOT(27, Helper_Free)
NAV_HELPER_SLOT(29, Helper_Realloc)
NAV_HELPER_SLOT(36, Helper_atoi)
NAV_HELPER_SLOT(37, Helper_FloatOp)
NAV_HELPER_SLOT(38, Helper_FloatCompare)
NAV_HELPER_SLOT(40, Helper_WideToAnsi)
NAV_HELPER_SLOT(43, Helper_GetTimeMS)
NAV_HELPER_SLOT(44, Helper_GetUpTimeMS)
NAV_HELPER_SLOT(45, Helper_GetSeconds)
NAV_HELPER_SLOT(46, Helper_SecondsToDate)
NAV_HELPER_SLOT(49, Helper_strtoul)
NAV_HELPER_SLOT(50, Helper_strncpy)
NAV_HELPER_SLOT(51, Helper_strncmp)
NAV_HELPER_SLOT(52, Helper_stricmp)
NAV_HELPER_SLOT(53, Helper_memcmp)
NAV_HELPER_SLOT(54, Helper_strstr)
NAV_HELPER_SLOT(55, Helper_memcmp)
NAV_HELPER_SLOT(57, Helper_AnsiToWide)
NAV_HELPER_SLOT(60, Helper_wcsncmp)
NAV_HELPER_SLOT(62, Helper_StartsWith)
NAV_HELPER_SLOT(63, Helper_EndsWith)
NAV_HELPER_SLOT(69, Helper_StrLower)
NAV_HELPER_SLOT(91, Helper_TrackAlloc)
NAV_HELPER_SLOT(96, Helper_FloatFunc)
#undef NAV_HELPER_SLOT

// Slot N of the published table, typed; null when the table is not published.
template <int N>
inline typename HelperSig<N>::type HelperSlot() {
  HelperTable* t = Helper_Table();
  return t ? reinterpret_cast<typename HelperSig<N>::type>(t->slot[N]) : nullptr;
}

// Allocates through slot 26 and reports the block to slot 91 with the allocating unit and line.
#define NAV_ALLOC(bytes) Helper_TrackAlloc(Helper_Malloc(bytes), __FILE__, __LINE__)
