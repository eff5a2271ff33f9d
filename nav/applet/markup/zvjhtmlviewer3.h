// The markup viewer control (IHtmlViewer3) and the helpers that read its zv_ tags straight from
// the page text. Pages are NUL-terminated 8-bit texts; a tag range is the index of a tag's "<" and
// the index of the ">" that ends it (the text length for a tag without one). Colours are colour
// values: blue in bits 24-31, green in 16-23, red in 8-15, 0 in bits 0-7.
#pragma once

#include <cstdint>

struct IDisplay;

// ---- Parse helpers (zvjhvparse.cpp) ----

// 0 when the token text[from..to) names `name` (written in lower case), else 1. The token's
// letters are taken as lower case and carriage returns and line feeds in it are skipped. A token
// longer than the name matches when it begins with it, unless the token is followed by "=".
int HvParse_MatchName(const char* text, int from, int to, const char* name);
// The index where the value of attribute `name` of the tag [start, end] begins (just after "=",
// or the end of a bare attribute, whose value is then empty), or -1.
int HvParse_FindAttr(const char* text, int start, int end, const char* name);
// The attribute's value, quoted or not, copied into `out` (at most size - 1 bytes and a NUL); the
// search for the value's end stops at index `limit`. -> `out`, or null when the attribute is
// missing (then `out` is untouched).
char* HvParse_GetAttr(const char* text, int limit, int start, int end, const char* name, char* out, int size);
// The value read as UTF-8 into `out` of `units` code units (cleared first, always terminated).
// -> `out`, or null when the attribute is missing or no memory is left.
char16_t* HvParse_GetAttrW(const char* text, int limit, int start, int end, const char* name, char16_t* out,
                           int units);
// The decimal value of the attribute (its first 15 characters), or `fallback` when missing.
int HvParse_GetAttrInt(const char* text, int start, int end, const char* name, int fallback);
// The colour value of the attribute ("#RRGGBB" or "RRGGBB"), or `fallback` when missing.
std::uint32_t HvParse_GetAttrColor(const char* text, int start, int end, const char* name, std::uint32_t fallback);
// A heap copy (Helper_Free) of document n of the page, or null.
char* HvParse_GetDocument(const char* page, int n);
// A heap copy of the first document whose "<html" tag has `id` exactly `id`, or null. *index gets
// the number of every document whose tag has an id, in turn (so the matching one's when found).
char* HvParse_FindDocumentById(const char* page, const char* id, int* index);
// The number of the first document whose "<html" tag has a `selected` attribute, else 0.
int HvParse_FindSelectedDocument(const char* page);
// 1 when an "<input" of the page has type "text" (any letter case), else 0.
int HvParse_HasTextInput(const char* page);
// The width of the longest leading part of `text` that fits `width` in the normal font and ends at
// a word boundary (or where a single word stops fitting); *count gets its length. -1 for an empty
// or missing text.
int HvParse_FitText(IDisplay* display, const char16_t* text, int width, int* count);

// ---- The control's own helpers (zvjhtmlviewer3.cpp) ----

// The first index in [from, to) of character `c` in `text`, else `fallback`.
int HtmlViewer3_FindChar(const char* text, int from, int to, char c, int fallback);
// The colour value of "#RRGGBB" or "RRGGBB" (first 15 characters); 0 for a non-hexadecimal text.
std::uint32_t HtmlViewer3_ParseColor(const char* text);
// The number of "<html" plus the number of "<zv_launcher" in the page, or 1 when both are 0.
int HtmlViewer3_CountDocuments(const char* page);
// 1 when the page contains "<zv_launcher", else 0.
int HtmlViewer3_HasLauncher(const char* page);
