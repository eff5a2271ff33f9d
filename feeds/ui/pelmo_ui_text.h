// Texts of the reader's windows: strings of the language module, with their %s and %d places
// filled, and the message boxes the windows show with them.
#pragma once

#include <string>
#include <vector>

#include "feeds/service/pelmo_language_ids.h"
#include "platform/api/types.h"

class CPelmoRssService;

namespace pelmo_ui {

// String `id` of the language module (at most `units` - 1 characters; empty when missing).
std::u16string LoadText(pelmo_resources::StringId id, int units = 512);
// The string as a format with one text (%s) or one number (%d) filled in.
std::u16string FormatText(pelmo_resources::StringId id, std::u16string_view argument);
std::u16string FormatNumber(pelmo_resources::StringId id, long value);
// The application title of the service, or the empty text.
std::u16string AppTitle(const CPelmoRssService* service);
// A message box of string `id` (or of `text` when given) with `caption`.
int Message(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type);
// The text of a dialog's control, at most `units` - 1 characters.
std::u16string ItemText(HWND dialog, int id, int units);
// The address as the feed dialogs take it: "http://" in front when it has no ":".
std::u16string NormaliseAddress(std::u16string address);

// The names of the storage cards that can take files: not empty, not "\\", and neither
// read-only, in ROM nor a temporary mount (attribute bits 0x01, 0x40 and 0x2000 all clear).
std::vector<std::u16string> StorageCards();

}  // namespace pelmo_ui
