// Link, action and image addresses of a page resolved against its base address.
#pragma once

// Resolves the address against the base into out (size bytes, always NUL-terminated): "#..."
// and absolute addresses ("://", "device:", "tel:", "mailto:", "smsto:", "res:") stay as they
// are; others get the base's scheme ("http" when it has none) and host, and unless they begin
// with "/" the base's folder; a leading "./" is dropped. A base without a "/" after its host
// counts as having the path "/". -> out.
char* HtmlUrl_Resolve(const char* base, const char* address, char* out, int size);
// The host of an address: the text after "://" up to the next "/"; empty without "://". -> out.
char* HtmlUrl_Host(const char* address, char* out, int size);
// The path of an address: from the first "/" after "://" to the end ("/" when there is none);
// the whole address without "://". -> out.
char* HtmlUrl_Path(const char* address, char* out, int size);
// The index of the first `c` in text at or after `start`, or -1.
int HtmlUrl_IndexOfFrom(const char* text, char c, int start);
// The index of the last `c` in text, or -1.
int HtmlUrl_LastIndexOf(const char* text, char c);
