// The C library's wide-character formatter: printf conventions with UTF-16 output.
//
//   %s   a UTF-16 string (const WCHAR*, std::u16string); %S, %hs: a narrow (UTF-8) string;
//        %ls, %ws: UTF-16 again; a null string prints "(null)"
//   %c   one UTF-16 unit; %hc and %C: one narrow character
//   %d %i %u %x %X %o, %p, %e %E %f %g %G, %%, with the flags - + blank # 0, a width and a
//        precision (either may be *), and the size prefixes h hh l ll I64 I32 L w z j t
//
// The arguments are checked against their directives: every value prints with its own width
// (a 64-bit value under "%08x" keeps its high digits; "l" adds nothing, as LONG is 32-bit),
// "h" and "hh" cut a number to 16 and 8 bits, a directive whose argument is missing is copied
// as written, and one whose argument is of another kind (a number for %s) prints "(?)".
// The output is always terminated inside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/api/types.h"

namespace platform {

class FormatArg {
 public:
  enum class Kind { None, Signed, Unsigned, Floating, WideText, NarrowText, Pointer };

  FormatArg() = default;
  template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>)
  FormatArg(T value) {  // NOLINT: converting on purpose
    if constexpr (std::is_enum_v<T>) {
      *this = FormatArg(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Signed;
      bits_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
      size_ = sizeof(T);
    } else {
      kind_ = Kind::Unsigned;
      bits_ = static_cast<std::uint64_t>(value);
      size_ = sizeof(T);
    }
  }
  FormatArg(double value) : kind_(Kind::Floating), floating_(value), size_(sizeof(double)) {}
  FormatArg(const char16_t* text) : kind_(Kind::WideText), wide_(text) {}
  FormatArg(char16_t* text) : FormatArg(static_cast<const char16_t*>(text)) {}
  FormatArg(const std::u16string& text) : kind_(Kind::WideText), wide_(text.c_str()) {}
  FormatArg(const char* text) : kind_(Kind::NarrowText), narrow_(text) {}
  FormatArg(char* text) : FormatArg(static_cast<const char*>(text)) {}
  FormatArg(const std::string& text) : kind_(Kind::NarrowText), narrow_(text.c_str()) {}
  FormatArg(const void* pointer)
      : kind_(Kind::Pointer), bits_(reinterpret_cast<std::uintptr_t>(pointer)), size_(sizeof(void*)) {}
  FormatArg(std::nullptr_t) : FormatArg(static_cast<const void*>(nullptr)) {}

  Kind kind() const { return kind_; }
  std::uint64_t bits() const { return bits_; }
  double floating() const { return floating_; }
  const char16_t* wide() const { return wide_; }
  const char* narrow() const { return narrow_; }
  int size() const { return size_; }  // bytes of the value as the caller passed it

 private:
  Kind kind_ = Kind::None;
  std::uint64_t bits_ = 0;
  double floating_ = 0;
  const char16_t* wide_ = nullptr;
  const char* narrow_ = nullptr;
  int size_ = 0;
};

// Formats into `out` (`capacity` units, terminator included). Returns the units written without
// the terminator, or -1 when the text was cut to fit.
int format_wide(char16_t* out, std::size_t capacity, const char16_t* format, std::span<const FormatArg> args);
// The whole text, never cut.
std::u16string format_wide(const char16_t* format, std::span<const FormatArg> args);

template <class... Args>
std::u16string format_wide_text(const char16_t* format, const Args&... args) {
  const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)...};
  return format_wide(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

}  // namespace platform

// Writes at most `count` units into `buffer`, the terminator included; -1 when the text did not
// fit whole (it is then cut and still terminated). Returns the units written otherwise.
template <class... Args>
int _snwprintf(WCHAR* buffer, std::size_t count, LPCWSTR format, const Args&... args) {
  const platform::FormatArg list[sizeof...(Args) + 1] = {platform::FormatArg(args)...};
  return platform::format_wide(buffer, count, format, std::span<const platform::FormatArg>(list, sizeof...(Args)));
}
