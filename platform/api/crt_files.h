// The C library's file calls on phone paths. _wfopen returns an ordinary FILE*: fread,
// fwrite, fgets, fputs, fseek, ftell, fflush and fclose are the C library's own.
//
// Modes: "r", "w", "a", each optionally with "+", and "b" or "t". Text mode does no line-end
// translation: bytes are read and written as they are. The stream shares the file with
// readers and writers, but an open that another handle's sharing forbids fails (errno EACCES).
#pragma once

#include <cstdio>

#include "platform/api/types.h"

// Null with errno set on failure (ENOENT, EACCES, EEXIST, EINVAL, ENOSPC, EMFILE).
FILE* _wfopen(const char16_t* path, const char16_t* mode);
// Deletes a file; 0, or -1 with errno.
int _wremove(const char16_t* path);
// Renames a file or folder; fails when the new name exists. 0, or -1 with errno.
int _wrename(const char16_t* old_path, const char16_t* new_path);
