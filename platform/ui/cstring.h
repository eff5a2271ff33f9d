// The class library's text: a UTF-16 string with the operations programs written against it
// use (comparison with and without case, printf-style formatting, strings of a module,
// trimming, a writable buffer).
#pragma once

#include <string>
#include <string_view>

#include "platform/api/types.h"
#include "platform/api/wide_format.h"

class CString {
 public:
  CString() = default;
  CString(LPCWSTR text) : text_(text ? std::u16string(text) : std::u16string()) {}  // NOLINT
  CString(LPCWSTR text, int length) : text_(text && length > 0 ? std::u16string(text, static_cast<std::size_t>(length)) : std::u16string()) {}
  CString(std::u16string_view text) : text_(text) {}  // NOLINT
  CString(const std::u16string& text) : text_(text) {}  // NOLINT
  CString(WCHAR c, int repeat = 1) : text_(repeat > 0 ? static_cast<std::size_t>(repeat) : 0, c) {}

  operator LPCWSTR() const { return text_.c_str(); }  // NOLINT: the class library's way
  LPCWSTR GetString() const { return text_.c_str(); }
  const std::u16string& str() const { return text_; }

  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  WCHAR GetAt(int i) const { return i >= 0 && i < GetLength() ? text_[static_cast<std::size_t>(i)] : 0; }
  WCHAR operator[](int i) const { return GetAt(i); }

  // <0, 0, >0 by code unit; CompareNoCase folds case first.
  int Compare(LPCWSTR other) const;
  int CompareNoCase(LPCWSTR other) const;
  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, LPCWSTR b) { return a.Compare(b) == 0; }
  friend bool operator<(const CString& a, const CString& b) { return a.text_ < b.text_; }

  CString& operator=(LPCWSTR text) {
    text_ = text ? std::u16string(text) : std::u16string();
    return *this;
  }
  CString& operator+=(const CString& more) {
    text_ += more.text_;
    return *this;
  }
  CString& operator+=(LPCWSTR more) {
    if (more) text_ += more;
    return *this;
  }
  CString& operator+=(WCHAR c) {
    text_.push_back(c);
    return *this;
  }
  friend CString operator+(CString a, const CString& b) { return a += b; }
  friend CString operator+(CString a, LPCWSTR b) { return a += b; }

  // printf forms (%d, %ld, %lu, %s, %02d, %04d, %.2f and the rest of the platform's formatter);
  // a CString argument counts as %s text.
  template <class... Args>
  void Format(LPCWSTR format, const Args&... args) {
    const platform::FormatArg list[sizeof...(Args) + 1] = {platform::FormatArg(arg(args))...};
    text_ = platform::format_wide(format ? format : u"", std::span<const platform::FormatArg>(list, sizeof...(Args)));
  }
  template <class... Args>
  void AppendFormat(LPCWSTR format, const Args&... args) {
    CString more;
    more.Format(format, args...);
    text_ += more.text_;
  }

  // String `id` of `module`; FALSE (and empty) when it has none.
  BOOL LoadString(HINSTANCE module, UINT id);

  CString& Trim() { return TrimRight().TrimLeft(); }
  CString& TrimLeft();
  CString& TrimRight();
  CString& Trim(WCHAR c) { return TrimRight(c).TrimLeft(c); }
  CString& TrimLeft(WCHAR c);
  CString& TrimRight(WCHAR c);
  CString& MakeLower();
  CString& MakeUpper();

  int Find(WCHAR c, int start = 0) const;
  int Find(LPCWSTR sub, int start = 0) const;
  int ReverseFind(WCHAR c) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first, int count = -1) const;
  int Replace(LPCWSTR old_text, LPCWSTR new_text);

  // A writable buffer of at least `min_length` units plus a terminator; ReleaseBuffer takes the
  // text back up to `length` units, or up to its terminator with -1.
  LPWSTR GetBuffer(int min_length = 0);
  LPWSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int length = -1);

 private:
  template <class A>
  static const A& arg(const A& a) { return a; }
  static LPCWSTR arg(const CString& s) { return s.GetString(); }

  std::u16string text_;
};
