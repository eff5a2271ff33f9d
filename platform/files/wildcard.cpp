/*
 * Matches file names against masks and cuts a search pattern into folder and mask. Both texts are
 * case-folded first, so the matcher itself compares plain characters.
 */
#include "platform/files/wildcard.h"

#include "platform/base/text.h"

namespace platform {

namespace {

// Greedy match with one backtracking point: on a mismatch the last "*" swallows one more
// character. Linear in practice, O(mask x name) at worst, never recursive.
bool match_folded(std::u16string_view mask, std::u16string_view name) {
  std::size_t m = 0, n = 0;
  std::size_t star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == u'*') {
      // The star first stands for nothing. With "*ab" and "aab", the "b" fails at the second
      // character, so the star takes the first "a" and the rest matches.
      star = m++;
      resume = n;
    } else if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (star != std::u16string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

}  // namespace

bool wildcard_match(std::u16string_view mask, std::u16string_view name) {
  auto fm = fold_case(mask);
  auto fn = fold_case(name);
  if (match_folded(fm, fn)) return true;
  // For a name without a dot the ".*" is dropped and the rest tried again: "a.*" matches "a" but
  // not "ab".
  std::u16string_view m = fm;
  if (m.size() >= 2 && m.substr(m.size() - 2) == u".*" && fn.find(u'.') == std::u16string::npos)
    return match_folded(m.substr(0, m.size() - 2), fn);
  return false;
}

Result<FindPattern> parse_find_pattern(std::u16string_view pattern) {
  if (!pattern.empty() && (pattern.back() == u'\\' || pattern.back() == u'/')) return Error{ERROR_FILE_NOT_FOUND};
  auto parsed = parse_phone_path(pattern, {.wildcards_in_name = true});
  if (!parsed) return Error{parsed.error()};
  // A pattern such as "\\a\\.." reaches this point without a trailing separator, yet resolves to
  // the root.
  if (parsed->is_root()) return Error{ERROR_FILE_NOT_FOUND};
  FindPattern out;
  out.mask = parsed->name();
  out.folder = parsed->parent();
  return out;
}

}  // namespace platform
