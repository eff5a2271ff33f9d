// A text dump of a laid-out view record for people and tests: every item of the stream with
// every field by name (offset, kind, length, y, colours, references as @offset, slots, text),
// then the line index and the counters. Text bytes outside printable ASCII, and the quote and
// backslash, are written as \xNN, so the dump shows the stream byte for byte.
#pragma once

#include <string>

#include "nav/html/html_doc.h"

// The dump's name of the item's kind ("text", "link", "table-end" ...).
const char* HtmlDump_KindName(const std::uint8_t* stream, int offset);

std::string HtmlDump_Items(const HtmlView* view);
std::string HtmlDump_Lines(const HtmlView* view);
std::string HtmlDump_Counters(const HtmlView* view);
// All three.
std::string HtmlDump_View(const HtmlView* view);
