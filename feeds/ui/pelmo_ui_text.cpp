/*
 * Small helpers for the reader's dialogs: they load and format texts from the language module,
 * show message boxes, read dialog fields, complete addresses and list storage cards. They keep no
 * state of their own. Failed loads and reads come back as empty strings, and a failed card search
 * as an empty list.
 */
#include "feeds/ui/pelmo_ui_text.h"

#include <vector>

#include "feeds/service/pelmo_rss_service.h"
#include "feeds/ui/pelmo_dialog.h"
#include "platform/api/files.h"
#include "platform/api/dialogs.h"
#include "platform/api/resources.h"
#include "platform/api/wide_format.h"
#include "platform/base/text.h"

namespace pelmo_ui {

// The size counts the closing null, so 64 units hold at most 63 characters and longer texts are
// cut. It must be above 0, since LoadStringW treats 0 as a request for a pointer.
std::u16string LoadText(pelmo_resources::StringId id, int units) {
  std::vector<WCHAR> buffer(static_cast<std::size_t>(units), 0);
  const int n = LoadStringW(GetDialogResources(), pelmo_resources::Id(id), buffer.data(), units);
  return n > 0 ? std::u16string(buffer.data(), static_cast<std::size_t>(n)) : std::u16string();
}

std::u16string FormatText(pelmo_resources::StringId id, std::u16string_view argument) {
  const std::u16string format = LoadText(id);
  // A view need not end in a null, hence the copy.
  const std::u16string value(argument);
  return platform::format_wide_text(format.c_str(), value.c_str());
}

std::u16string FormatNumber(pelmo_resources::StringId id, long value) {
  const std::u16string format = LoadText(id);
  return platform::format_wide_text(format.c_str(), static_cast<int>(value));
}

std::u16string AppTitle(const CPelmoRssService* service) { return service ? service->environment.appTitle : std::u16string(); }

int Message(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) {
  return MessageBoxW(owner, text.c_str(), caption.empty() ? nullptr : caption.c_str(), type);
}

std::u16string ItemText(HWND dialog, int id, int units) {
  std::vector<WCHAR> buffer(static_cast<std::size_t>(units), 0);
  const UINT n = GetDlgItemTextW(dialog, id, buffer.data(), units);
  return std::u16string(buffer.data(), n);
}

std::u16string NormaliseAddress(std::u16string address) {
  // A colon anywhere counts as a scheme; an empty address becomes the bare prefix.
  if (address.find(u':') == std::u16string::npos) address.insert(0, u"http://");
  return address;
}

std::vector<std::u16string> StorageCards() {
  std::vector<std::u16string> cards;
  WIN32_FIND_DATAW card{};
  HANDLE search = FindFirstFlashCard(&card);
  if (!search || search == INVALID_HANDLE_VALUE) return cards;
  do {
    const std::u16string name(platform::u16_view(card.cFileName));
    // One of these attribute bits is enough to skip an entry; continue still fetches the next
    // card.
    if (name.empty() || name == u"\\" || (card.dwFileAttributes & (0x40 | 0x2000 | 0x01))) continue;
    cards.push_back(name);
  } while (FindNextFlashCard(search, &card));
  FindClose(search);
  return cards;
}

}  // namespace pelmo_ui
