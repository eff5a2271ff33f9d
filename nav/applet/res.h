// The applet's one road to its resources in the package "mviewer.bar" (a file of that name in
// the data folder takes the built-in copy's place): raw UTF-16 strings, strings as the UTF-8
// text of pages and the markup viewer (or, behind the prefix "Base64:", the bytes they encode),
// and images; with two small utilities of the page browser and the stock-page cache. String and
// image ids are 16-bit: only the low 16 bits of an id count. All on the user-interface thread.
#pragma once

#include <cstdint>

#include "nav/env/object.h"

// The resource package of the applet's strings.
inline constexpr char RES_PACKAGE[] = "mviewer.bar";

// String <id> into `buffer` of `size` bytes, terminated and cut to whole characters. -> the
// characters loaded; 0 when the string is missing, the buffer then holding an empty string.
int Res_LoadStringRaw(IShell* shell, std::uint32_t id, char16_t* buffer, std::int32_t size);

// String <id> into `buffer` of `size` bytes: as UTF-8 in at most size / 2 bytes (terminator
// included; a character that does not fit whole is left out), or, for a text that starts with
// "Base64:" (exact case), the bytes its remainder encodes, followed by a 0 byte. -> the bytes
// placed (terminator not counted); 0 on any failure. The buffer is touched only once the string
// was found.
int Res_LoadString(IShell* shell, std::uint32_t id, char* buffer, std::int32_t size);

// Image resource <id> of `package` as an image that the caller releases; null when it is
// missing or its picture has no width or no height.
IImage* Res_LoadImage(IShell* shell, const char* package, std::uint32_t id);

// URL-decodes `text` ("+" a space, "%XX" the byte XX) into `out` of `capacity` bytes, which is
// cleared first. -> the bytes decoded; 0 without text or web utility. `shell` is the applet's.
int Util_UrlDecode(IShell* shell, const char* text, char* out, std::int32_t capacity);

// Removes a file of the data folder; failures are silent. `shell` is the applet's.
void Util_RemoveFile(IShell* shell, const char* name);
