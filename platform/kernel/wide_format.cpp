// The wide-character formatter. Directives are parsed here and each value is written from the
// argument list the caller's types built, so a wrong or missing argument never reads memory
// that was not passed.
#include "platform/api/wide_format.h"

#include <cstdio>
#include <string>

#include "platform/base/text.h"

namespace platform {

namespace {

// Collects the formatted text in one of two ways: appended to a string without limit, or written
// to a fixed buffer that keeps room for its terminator. `text_` decides which, and finish must be
// called last in buffer mode, as it writes the terminator.
class Output {
 public:
  Output(char16_t* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
  explicit Output(std::u16string* text) : text_(text) {}

  void put(char16_t c) {
    if (text_) {
      text_->push_back(c);
      return;
    }
    // One unit stays reserved for the terminator, so a capacity of 8 takes 7 characters. Further
    // ones are dropped and only remembered as a cut. Adding on the left also keeps a capacity of 0
    // from wrapping around.
    if (written_ + 1 < capacity_)
      out_[written_++] = c;
    else
      cut_ = true;
  }
  void put(std::u16string_view s) {
    for (char16_t c : s) put(c);
  }
  void pad(std::size_t n, char16_t c) {
    for (std::size_t i = 0; i < n; ++i) put(c);
  }
  int finish() {
    if (text_) return static_cast<int>(text_->size());
    // With no room at all the terminator cannot be written either.
    if (capacity_ == 0) return -1;
    out_[written_] = u'\0';
    return cut_ ? -1 : static_cast<int>(written_);
  }

 private:
  char16_t* out_ = nullptr;
  std::size_t capacity_ = 0;
  std::u16string* text_ = nullptr;
  std::size_t written_ = 0;
  bool cut_ = false;
};

struct Directive {
  bool left = false, plus = false, blank = false, alternate = false, zero = false;
  int width = 0;
  // -1 means no precision was given, which differs from 0: a precision of 0 prints no characters
  // of a string.
  int precision = -1;
  int size = 0;  // 0 as passed, 1 "hh", 2 "h", otherwise the prefix does not cut
  bool narrow = false;  // "h" on s or c, or S / C
  bool wide = false;    // "l" or "w" on s or c
  char16_t conversion = 0;
};

// Writes `body` (with a sign or prefix in front) into the field that the directive describes.
void emit_field(Output& out, const Directive& d, std::u16string_view prefix, std::u16string_view body,
                bool zero_pad_allowed) {
  std::size_t length = prefix.size() + body.size();
  // The width is a minimum, so a longer text is never cut here. Width 5 with `ab` gives a fill of
  // 3. Comparing first keeps the unsigned subtraction from wrapping.
  std::size_t fill = d.width > 0 && static_cast<std::size_t>(d.width) > length ? d.width - length : 0;
  if (d.left) {
    out.put(prefix);
    out.put(body);
    out.pad(fill, u' ');
  } else if (d.zero && zero_pad_allowed) {
    // The sign goes before the zeros: `%05d` of -42 has length 3 and fill 2 and gives -0042. Left
    // alignment is tested earlier and so overrides the zero flag.
    out.put(prefix);
    out.pad(fill, u'0');
    out.put(body);
  } else {
    out.pad(fill, u' ');
    out.put(prefix);
    out.put(body);
  }
}

// Takes the lowest digit first and puts each new one in front. The loop runs at least once, so 0
// gives one digit and not an empty string.
std::u16string digits(std::uint64_t value, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::u16string s;
  do {
    s.insert(s.begin(), static_cast<char16_t>(set[value % base]));
    value /= base;
  } while (value);
  return s;
}

// The value's bits as the directive reads them: cut by h or hh, else the argument's own width;
// %d and %i read them as signed, the other conversions as unsigned (as printf does).
std::uint64_t value_bits(const FormatArg& a, const Directive& d, bool& negative) {
  int bytes = d.size == 1 ? 1 : d.size == 2 ? 2 : a.size();
  if (bytes < 1 || bytes > 8) bytes = 8;
  // Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined.
  std::uint64_t mask = bytes < 8 ? (std::uint64_t{1} << (bytes * 8)) - 1 : ~std::uint64_t{0};
  std::uint64_t bits = a.bits() & mask;
  negative = false;
  if (d.conversion == u'd' || d.conversion == u'i') {
    std::uint64_t sign = std::uint64_t{1} << (bytes * 8 - 1);
    if (bits & sign) {
      negative = true;
      // Turns the two's complement value into its magnitude, with the sign reported through
      // `negative`. For the 32-bit 0xFFFFFFFF this gives 1, printed as -1, and the lowest value
      // works too because the arithmetic is unsigned.
      bits = (~bits + 1) & mask;
    }
  }
  return bits;
}

void emit_integer(Output& out, const Directive& d, const FormatArg& a) {
  bool negative = false;
  std::uint64_t bits = value_bits(a, d, negative);
  unsigned base = 10;
  bool upper = false;
  std::u16string prefix;
  switch (d.conversion) {
    case u'x': base = 16; break;
    case u'X': base = 16; upper = true; break;
    case u'o': base = 8; break;
    default: break;
  }
  // A precision of 0 prints no digits for the value 0. A sign or padding can still appear.
  std::u16string body = (d.precision == 0 && bits == 0) ? std::u16string() : digits(bits, base, upper);
  // For integers the precision is the least number of digits: `%.3d` of 7 gives 007.
  if (d.precision > 0 && body.size() < static_cast<std::size_t>(d.precision))
    body.insert(0, d.precision - body.size(), u'0');
  if (d.conversion == u'd' || d.conversion == u'i') {
    if (negative)
      prefix = u"-";
    else if (d.plus)
      prefix = u"+";
    else if (d.blank)
      prefix = u" ";
  } else if (d.alternate && bits != 0) {
    if (base == 16) prefix = upper ? u"0X" : u"0x";
    // Octal needs its marker only when the precision has not already put a zero in front.
    if (base == 8 && (body.empty() || body[0] != u'0')) prefix = u"0";
  }
  // A given precision switches the zero flag off, so the field is then filled with blanks.
  emit_field(out, d, prefix, body, d.precision < 0);
}

void emit_pointer(Output& out, const Directive& d, const FormatArg& a) {
  // Upper-case digits, as wide as a pointer, as the phone's formatter wrote them.
  std::u16string body = digits(a.bits(), 16, true);
  std::size_t width = sizeof(void*) * 2;
  if (body.size() < width) body.insert(0, width - body.size(), u'0');
  emit_field(out, d, {}, body, false);
}

// Rebuilds the directive in narrow characters and leaves the number to snprintf. Width, sign and
// padding are part of that directive, so the result does not go through emit_field.
void emit_floating(Output& out, const Directive& d, double value) {
  std::string spec = "%";
  if (d.left) spec += '-';
  if (d.plus) spec += '+';
  if (d.blank) spec += ' ';
  if (d.alternate) spec += '#';
  if (d.zero) spec += '0';
  if (d.width > 0) spec += std::to_string(d.width);
  if (d.precision >= 0) spec += "." + std::to_string(d.precision);
  spec += static_cast<char>(d.conversion);
  char buffer[512];
  int n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
  if (n < 0) return;
  // snprintf returns the length the full text would have had. A width of 600 returns 600 while the
  // buffer holds 511 characters, so the count is limited before the loop reads it.
  std::size_t length = static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1;
  for (std::size_t i = 0; i < length; ++i) out.put(static_cast<char16_t>(static_cast<unsigned char>(buffer[i])));
}

void emit_text(Output& out, const Directive& d, std::u16string_view text) {
  // The precision is the largest number of UTF-16 units taken: `%.2s` of abcdef gives ab.
  if (d.precision >= 0 && text.size() > static_cast<std::size_t>(d.precision)) text = text.substr(0, d.precision);
  emit_field(out, d, {}, text, false);
}

void emit_string(Output& out, const Directive& d, const FormatArg& a) {
  if (a.kind() == FormatArg::Kind::WideText || a.kind() == FormatArg::Kind::NarrowText) {
    // The argument says what it is; a directive that names the other width still prints it.
    if (a.kind() == FormatArg::Kind::WideText) {
      emit_text(out, d, a.wide() ? u16_view(a.wide()) : std::u16string_view(u"(null)"));
    } else {
      // The converted string is a temporary that lives until emit_text has returned, so the view
      // passed on stays valid.
      emit_text(out, d, a.narrow() ? utf8_to_utf16(a.narrow()) : std::u16string(u"(null)"));
    }
    return;
  }
  // A bare nullptr arrives as a pointer and prints like a null string. Other pointers are not
  // followed, since nothing says they refer to text, and print as (?).
  if (a.kind() == FormatArg::Kind::Pointer && a.bits() == 0) {
    emit_text(out, d, u"(null)");
    return;
  }
  emit_text(out, d, u"(?)");
}

void emit_char(Output& out, const Directive& d, const FormatArg& a) {
  if (a.kind() != FormatArg::Kind::Signed && a.kind() != FormatArg::Kind::Unsigned) {
    emit_text(out, d, u"(?)");
    return;
  }
  // The narrow form keeps the low 8 bits, the wide form 16, so one UTF-16 unit is written either
  // way.
  char16_t c = d.narrow ? static_cast<char16_t>(a.bits() & 0xFF) : static_cast<char16_t>(a.bits() & 0xFFFF);
  emit_field(out, d, {}, std::u16string_view(&c, 1), false);
}

bool is_number(const FormatArg& a) {
  return a.kind() == FormatArg::Kind::Signed || a.kind() == FormatArg::Kind::Unsigned ||
         a.kind() == FormatArg::Kind::Pointer;
}

void emit(Output& out, const Directive& d, const FormatArg& a) {
  switch (d.conversion) {
    case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
      // Pointers count as numbers here. A floating value is cut to a whole number first, so 3.9
      // prints as 3, and text gives (?).
      if (is_number(a))
        emit_integer(out, d, a);
      else if (a.kind() == FormatArg::Kind::Floating)
        emit_integer(out, d, FormatArg(static_cast<std::int64_t>(a.floating())));
      else
        emit_text(out, d, u"(?)");
      return;
    case u'p':
      if (is_number(a)) emit_pointer(out, d, a);
      else emit_text(out, d, u"(?)");
      return;
    case u'e': case u'E': case u'f': case u'g': case u'G':
      if (a.kind() == FormatArg::Kind::Floating)
        emit_floating(out, d, a.floating());
      else if (a.kind() == FormatArg::Kind::Signed)
        emit_floating(out, d, static_cast<double>(static_cast<std::int64_t>(a.bits())));
      else if (a.kind() == FormatArg::Kind::Unsigned)
        emit_floating(out, d, static_cast<double>(a.bits()));
      else
        emit_text(out, d, u"(?)");
      return;
    case u's': case u'S':
      emit_string(out, d, a);
      return;
    case u'c': case u'C':
      emit_char(out, d, a);
      return;
    // Not reached through run, which passes on only letters accepted by is_conversion, and each of
    // those has a case above.
    default:
      return;
  }
}

// Must name the same letters as the cases in emit. A letter added only here would use up an
// argument and print nothing.
bool is_conversion(char16_t c) { return std::u16string_view(u"diuxXopeEfgGsScC").find(c) != std::u16string_view::npos; }

// Reads "*" (from the arguments) or a decimal number; false when "*" has no integer to take.
bool read_count(std::u16string_view f, std::size_t& i, std::span<const FormatArg> args, std::size_t& next, int& value,
                bool& from_argument) {
  from_argument = false;
  if (i < f.size() && f[i] == u'*') {
    ++i;
    // Nothing is taken from the arguments on failure. The caller then copies the directive as text
    // up to this point.
    if (next >= args.size() || !is_number(args[next])) return false;
    bool negative = false;
    Directive plain;
    // Makes value_bits read the argument as signed, so a negative width or precision is
    // recognised.
    plain.conversion = u'd';
    std::uint64_t bits = value_bits(args[next++], plain, negative);
    // The magnitude is capped before the sign is put back, so the result lies between -100000 and
    // 100000 and fits an int.
    long long v = static_cast<long long>(bits > 100000 ? 100000 : bits);
    value = static_cast<int>(negative ? -v : v);
    from_argument = true;
    return true;
  }
  long long v = 0;
  while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
    v = v * 10 + (f[i++] - u'0');
    if (v > 100000) v = 100000;  // a field wider than this is a mistake, not a request
  }
  // Without digits the value is 0: no width, or after a lone dot a precision of 0.
  value = static_cast<int>(v);
  return true;
}

// Walks the format once, copying plain text and parsing each directive in the order flags, width,
// precision, size prefixes, conversion. `next` is the next unused argument and is shared with
// read_count, so a `*` takes its argument before the value it applies to.
int run(Output& out, const char16_t* format, std::span<const FormatArg> args) {
  std::u16string_view f = u16_view(format);
  std::size_t next = 0;
  for (std::size_t i = 0; i < f.size();) {
    if (f[i] != u'%') {
      out.put(f[i++]);
      continue;
    }
    // Remembers where the directive begins, so that it can be copied unchanged if it cannot be
    // carried out.
    std::size_t start = i++;
    if (i < f.size() && f[i] == u'%') {
      out.put(u'%');
      ++i;
      continue;
    }
    Directive d;
    // Flags may come in any order and repeat. A leading 0 is taken here as a flag, so `%05d` sets
    // zero padding and leaves 5 as the width.
    for (; i < f.size(); ++i) {
      if (f[i] == u'-') d.left = true;
      else if (f[i] == u'+') d.plus = true;
      else if (f[i] == u' ') d.blank = true;
      else if (f[i] == u'#') d.alternate = true;
      else if (f[i] == u'0') d.zero = true;
      else break;
    }
    bool ok = true, from_argument = false;
    ok = read_count(f, i, args, next, d.width, from_argument);
    if (ok && from_argument && d.width < 0) {
      // A negative width from an argument means left alignment: `%*d` with -4 acts like `%-4d`.
      d.left = true;
      d.width = -d.width;
    }
    if (ok && i < f.size() && f[i] == u'.') {
      ++i;
      ok = read_count(f, i, args, next, d.precision, from_argument);
      // A negative precision from an argument counts as none given.
      if (ok && d.precision < 0) d.precision = -1;
    }
    // Size prefixes.
    while (ok && i < f.size()) {
      // Longer prefixes are tested before the shorter ones they begin with. If `h` came first,
      // `hh` would be read as two of them and cut to 16 bits instead of 8.
      std::u16string_view rest = f.substr(i);
      if (rest.starts_with(u"I64")) { d.size = 8; i += 3; }
      else if (rest.starts_with(u"I32")) { d.size = 4; i += 3; }
      else if (rest.starts_with(u"hh")) { d.size = 1; i += 2; }
      else if (rest[0] == u'h') { d.size = 2; d.narrow = true; ++i; }
      else if (rest.starts_with(u"ll")) { d.size = 8; i += 2; }
      else if (rest[0] == u'l' || rest[0] == u'w') { d.wide = true; ++i; }
      else if (rest[0] == u'L' || rest[0] == u'z' || rest[0] == u'j' || rest[0] == u't') { ++i; }
      else break;
    }
    if (ok && i < f.size() && is_conversion(f[i])) {
      d.conversion = f[i++];
      // The capital forms are narrow unless `l` or `w` was given.
      if (d.conversion == u'S' || d.conversion == u'C') d.narrow = !d.wide;
      if (d.size == 8) d.size = 0;  // 64-bit prefixes take the argument as it is
      // On text and characters `h` chooses the narrow form and is no integer size.
      if (d.size == 2 && (d.conversion == u's' || d.conversion == u'c')) d.size = 0;
      // With no argument left, control falls through to the copy below: `%d %s` with only 1 passed
      // gives `1 %s`.
      if (next < args.size()) {
        emit(out, d, args[next++]);
        continue;
      }
    } else if (ok && i < f.size()) {
      ++i;  // an unknown conversion is copied with its directive
    }
    // A directive without its argument (or one not understood) is copied as written.
    out.put(f.substr(start, i - start));
  }
  return out.finish();
}

}  // namespace

// Returns the length without the terminator, or -1 when the output was cut or there is no buffer.
int format_wide(char16_t* out, std::size_t capacity, const char16_t* format, std::span<const FormatArg> args) {
  if (!out) return -1;
  Output o(out, capacity);
  return run(o, format, args);
}

std::u16string format_wide(const char16_t* format, std::span<const FormatArg> args) {
  std::u16string text;
  Output o(&text);
  // The returned length is not needed, since the string carries its own and is not cut.
  run(o, format, args);
  return text;
}

}  // namespace platform
