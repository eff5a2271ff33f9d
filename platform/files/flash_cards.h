// The storage cards a device profile lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/types.h"
#include "platform/device/device.h"

namespace platform {

struct FlashCard {
  std::u16string name;  // the folder at the root of fs/
  DWORD attributes = 0;  // 0x40 in ROM, 0x2000 ROM module, 1 read-only
  std::uint64_t free_bytes = 0;
  bool present = true;
};

// The cards of the profile's [cards] section, in their order; lines that do not read are left out.
std::vector<FlashCard> flash_cards(const Device& device);
// The card whose folder holds `path` (its first component), if any.
std::optional<FlashCard> card_of(const Device& device, const std::vector<std::u16string>& parts);
// Whether a change at the location is refused: it lies on a read-only card.
bool on_read_only_card(const Device& device, const std::vector<std::u16string>& parts);
class KernelObject;
// A search of FindFirstFlashCard (FindClose ends one).
bool is_flash_card_search(const KernelObject* object);

}  // namespace platform
