// The clipboard, one for the whole device: a thread opens it, empties it and puts data on it
// (which the clipboard then owns); any program reads it while it has it open.
#pragma once

#include "platform/api/types.h"

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;

// Fails (ERROR_ACCESS_DENIED) while another thread has it open. `owner` may be null.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Takes everything off the clipboard; the opening thread only (ERROR_CLIPBOARD_NOT_OPEN).
BOOL EmptyClipboard();
// `data` is a block of LocalAlloc, which the clipboard takes over (null fails: data is never
// rendered later). CF_UNICODETEXT is the text up to its terminator (or the block's end); other
// formats are the block's bytes. Answers `data`, which stays valid until the program's next
// EmptyClipboard.
HANDLE SetClipboardData(UINT format, HANDLE data);
// A block with the format's data (text terminated), valid until CloseClipboard; null when the
// format is not there (ERROR_SUCCESS) or the clipboard is not open.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
