// Search patterns and masks from outside input: splitting must never crash or let "." or ".."
// through, and the mask matcher must agree with a plain dynamic-programming matcher.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/files/wildcard.h"

namespace {

// Every prefix pair: table[i][j] = mask[0, i) matches name[0, j).
bool reference_match(std::u16string_view mask, std::u16string_view name) {
  std::vector<std::vector<char>> t(mask.size() + 1, std::vector<char>(name.size() + 1, 0));
  t[0][0] = 1;
  for (std::size_t i = 1; i <= mask.size(); ++i) {
    for (std::size_t j = 0; j <= name.size(); ++j) {
      if (mask[i - 1] == u'*') {
        t[i][j] = t[i - 1][j] || (j > 0 && t[i][j - 1]);
      } else if (j > 0 && (mask[i - 1] == u'?' || mask[i - 1] == name[j - 1])) {
        t[i][j] = t[i - 1][j - 1];
      }
    }
  }
  return t[mask.size()][name.size()];
}

bool reference(std::u16string_view mask, std::u16string_view name) {
  auto fm = platform::fold_case(mask);
  auto fn = platform::fold_case(name);
  if (reference_match(fm, fn)) return true;
  std::u16string_view m = fm;
  return m.size() >= 2 && m.substr(m.size() - 2) == u".*" && fn.find(u'.') == std::u16string::npos &&
         reference_match(m.substr(0, m.size() - 2), fn);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));

  // "mask NUL name": the matcher against the reference (kept short: the reference is quadratic).
  auto nul = text.find(u'\0');
  if (nul != std::u16string::npos && text.size() <= 512) {
    std::u16string_view mask(text.data(), nul), name(text.data() + nul + 1, text.size() - nul - 1);
    if (platform::wildcard_match(mask, name) != reference(mask, name)) std::abort();
    if (!platform::wildcard_match(u"*", name) || !platform::wildcard_match(name, name)) std::abort();
  }

  // The whole text as a search pattern.
  auto split = platform::parse_find_pattern(text);
  if (split) {
    if (split->mask.empty() || split->mask == u"." || split->mask == u"..") std::abort();
    if (split->mask.find_first_of(u"\\/") != std::u16string::npos) std::abort();
    for (const auto& part : split->folder.parts)
      if (part.empty() || part == u"." || part == u".." || part.find_first_of(u"*?") != std::u16string::npos) std::abort();
  }
  return 0;
}
