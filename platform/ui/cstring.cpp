/*
 * Compares, searches, cuts and edits text held in one std::u16string. Lengths and positions count
 * UTF-16 units, so a surrogate pair counts as two. Trimming and case changes work in place and
 * return the string for chaining, while Left, Right and Mid build new ones. GetBuffer opens the
 * text to direct writing, after which ReleaseBuffer must set the length right.
 */
#include "platform/ui/cstring.h"

#include <algorithm>

#include "platform/api/resources.h"
#include "platform/base/text.h"

namespace {

bool is_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == 0x3000; }

// Changes A to Z only: 'A' (65) becomes 'a' (97), while accented letters stay. CompareNoCase uses
// fold_case instead.
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

int CString::Compare(LPCWSTR other) const {
  // Compares unit values, not dictionary order: "B" comes before "a". Only the sign of the answer
  // counts.
  return text_.compare(platform::u16_view(other));
}

int CString::CompareNoCase(LPCWSTR other) const {
  return platform::fold_case(text_).compare(platform::fold_case(platform::u16_view(other)));
}

BOOL CString::LoadString(HINSTANCE module, UINT id) {
  const char16_t* text = nullptr;
  // With size 0, LoadStringW stores a pointer to the resource text itself in `text`, hence the
  // cast. That text need not end in a null, so the length is used for the copy.
  const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || !text) {
    text_.clear();
    return FALSE;
  }
  text_.assign(text, static_cast<std::size_t>(length));
  return TRUE;
}

CString& CString::TrimLeft() {
  auto it = std::find_if_not(text_.begin(), text_.end(), is_space);
  text_.erase(text_.begin(), it);
  return *this;
}

CString& CString::TrimRight() {
  while (!text_.empty() && is_space(text_.back())) text_.pop_back();
  return *this;
}

CString& CString::TrimLeft(WCHAR c) {
  auto it = std::find_if(text_.begin(), text_.end(), [c](char16_t x) { return x != c; });
  text_.erase(text_.begin(), it);
  return *this;
}

CString& CString::TrimRight(WCHAR c) {
  while (!text_.empty() && text_.back() == c) text_.pop_back();
  return *this;
}

CString& CString::MakeLower() {
  for (auto& c : text_) c = lower(c);
  return *this;
}

CString& CString::MakeUpper() {
  for (auto& c : text_) c = upper(c);
  return *this;
}

int CString::Find(WCHAR c, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  auto at = text_.find(c, static_cast<std::size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCWSTR sub, int start) const {
  // A start equal to the length is allowed: an empty `sub` is found there.
  if (!sub || start < 0 || start > GetLength()) return -1;
  auto at = text_.find(platform::u16_view(sub), static_cast<std::size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(WCHAR c) const {
  auto at = text_.rfind(c);
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const { return CString(std::u16string_view(text_).substr(0, static_cast<std::size_t>(std::clamp(count, 0, GetLength())))); }

CString CString::Right(int count) const {
  // For "abcde" and count 2 the cut begins at 5 - 2 = 3 and gives "de"; a count of 9 gives the
  // whole text.
  const int n = std::clamp(count, 0, GetLength());
  return CString(std::u16string_view(text_).substr(static_cast<std::size_t>(GetLength() - n)));
}

CString CString::Mid(int first, int count) const {
  first = std::clamp(first, 0, GetLength());
  const int rest = GetLength() - first;
  // A negative count takes the rest: Mid(1, -1) of "abc" is "bc".
  const int n = count < 0 ? rest : std::min(count, rest);
  return CString(std::u16string_view(text_).substr(static_cast<std::size_t>(first), static_cast<std::size_t>(n)));
}

int CString::Replace(LPCWSTR old_text, LPCWSTR new_text) {
  const auto from = platform::u16_view(old_text);
  const auto to = platform::u16_view(new_text);
  // An empty pattern matches everywhere, so the loop below would never end.
  if (from.empty()) return 0;
  int count = 0;
  // Resumes behind the inserted text, so replacing "a" by "aa" in "aba" gives "aabaa" and 2,
  // without matching its own output.
  for (std::size_t at = text_.find(from); at != std::u16string::npos; at = text_.find(from, at + to.size())) {
    text_.replace(at, from.size(), to);
    ++count;
  }
  return count;
}

LPWSTR CString::GetBuffer(int min_length) {
  // Only grows the text, filling with nulls. The pointer holds until the string next changes.
  if (min_length > GetLength()) text_.resize(static_cast<std::size_t>(min_length));
  return text_.data();
}

LPWSTR CString::GetBufferSetLength(int length) {
  text_.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text_.data();
}

void CString::ReleaseBuffer(int length) {
  if (length < 0) {
    // After GetBuffer(100) and writing "abc", the first null is at 3, so the length drops from 100
    // to 3.
    auto end = text_.find(u'\0');
    if (end != std::u16string::npos) text_.resize(end);
  } else if (static_cast<std::size_t>(length) < text_.size()) {
    text_.resize(static_cast<std::size_t>(length));
  }
}
