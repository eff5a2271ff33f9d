// Storage cards: the [cards] section of the device profile, one line a card,
//   Storage Card = attributes, free bytes, present|removed
// each card a folder at the root of fs/ (made when a search reports it). A removed card is not
// reported.
#include <sys/stat.h>

#include <charconv>
#include <mutex>
#include <string>
#include <vector>

#include "platform/api/files.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/files/flash_cards.h"

namespace platform {

namespace {

// Returns a view into the caller's text, so that text must outlive the result. Nothing but blanks
// gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads decimal or 0x-prefixed hex, so 0x2000 gives 8192. The whole text must be used up: 12k
// fails at the k, a bare 0x is tried as decimal and fails at the x, and empty or overflowing input
// fails too.
bool parse_number(std::string_view s, std::uint64_t& out) {
  s = trim(s);
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Walks a copy of the card list made when the search began, so later calls do not consult the
// profile again.
class CardSearch final : public KernelObject {
 public:
  explicit CardSearch(std::vector<FlashCard> cards) : cards_(std::move(cards)) {}
  bool next(WIN32_FIND_DATAW& data) {
    std::lock_guard g(mutex_);
    if (index_ >= cards_.size()) return false;
    const FlashCard& card = cards_[index_++];
    data = {};
    // A card is reported as a folder that is also marked temporary, with the profile's own
    // attribute bits added.
    data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY | card.attributes;
    return copy_to_buffer(card.name, data.cFileName, MAX_PATH);
  }

 private:
  std::mutex mutex_;
  std::vector<FlashCard> cards_;
  std::size_t index_ = 0;
};

}  // namespace

std::vector<FlashCard> flash_cards(const Device& device) {
  std::vector<FlashCard> cards;
  const IniFile::Section* section = device.profile().section("cards");
  if (!section) return cards;
  for (const auto& [key, value] : section->entries) {
    FlashCard card;
    card.name = utf8_to_utf16(std::string(trim(key)));
    std::vector<std::string_view> fields;
    std::string_view rest = value;
    // Cuts at each comma; what follows the last one is pushed after the loop, so a line without
    // commas yields one field.
    for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1))
      fields.push_back(rest.substr(0, comma));
    fields.push_back(rest);
    std::uint64_t attributes = 0, free_bytes = 0;
    // A line such as "1, 0x1000, present" gives attributes 1 and 4096 free bytes. Any other number
    // of fields, or a number that does not parse, drops the line.
    if (fields.size() != 3 || !parse_number(fields[0], attributes) || !parse_number(fields[1], free_bytes)) continue;
    card.attributes = static_cast<DWORD>(attributes);
    card.free_bytes = free_bytes;
    // Only the exact word "removed" takes a card out; any other third field counts as present.
    card.present = trim(fields[2]) != "removed";
    // card_of compares the name with a single path component, which an empty name or one with a
    // backslash could not match.
    if (card.name.empty() || card.name.find(u'\\') != std::u16string::npos) continue;
    cards.push_back(std::move(card));
  }
  return cards;
}

std::optional<FlashCard> card_of(const Device& device, const std::vector<std::u16string>& parts) {
  // The root has no parts and so belongs to no card. If two lines name the same card, the first
  // one wins.
  if (parts.empty() || !device.profile().section("cards")) return std::nullopt;
  for (auto& card : flash_cards(device))
    if (equal_nocase(card.name, parts.front())) return card;
  return std::nullopt;
}

bool on_read_only_card(const Device& device, const std::vector<std::u16string>& parts) {
  // A removed card does not count as read-only; locate already turns away paths on it.
  auto card = card_of(device, parts);
  return card && card->present && (card->attributes & FILE_ATTRIBUTE_READONLY);
}

// CardSearch is local to this source file, so FindClose needs this function to recognise one.
bool is_flash_card_search(const KernelObject* object) { return dynamic_cast<const CardSearch*>(object) != nullptr; }

}  // namespace platform

HANDLE FindFirstFlashCard(LPWIN32_FIND_DATAW data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto device = platform::current_device();
  if (!device) {
    SetLastError(ERROR_NO_MORE_FILES);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<platform::FlashCard> present;
  // mkdirat fails with EEXIST once the folder is there, which changes nothing. The card is moved
  // into the list only after its name has been used.
  for (auto& card : platform::flash_cards(*device)) {
    if (!card.present) continue;
    // The card's folder, so that paths on it resolve.
    ::mkdirat(device->fs_fd(), platform::utf16_to_utf8(card.name).c_str(), 0755);
    present.push_back(std::move(card));
  }
  auto search = std::make_shared<platform::CardSearch>(std::move(present));
  if (!search->next(*data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return INVALID_HANDLE_VALUE;
  }
  return platform::insert_handle(std::move(search));
}

BOOL FindNextFlashCard(HANDLE search, LPWIN32_FIND_DATAW data) {
  auto object = platform::lookup_handle_as<platform::CardSearch>(search);
  if (!object || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!object->next(*data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}
