#include "feeds/service/feed_date.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "platform/api/com.h"
#include "platform/api/xml.h"
#include "platform/base/text.h"
#include "platform/base/time.h"

namespace {

// Word fields of the named-month styles keep at most this many characters; the rest of a
// longer word is consumed and dropped.
constexpr std::size_t kWordLimit = 15;

bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Integers as the C library's "%d" reads them, saturated instead of overflowing.
struct Integer {
  long value = 0;
  bool digits = false;
};

Integer IntegerAt(std::u16string_view text, std::size_t& pos) {
  Integer r;
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  bool negative = false;
  std::size_t p = pos;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  long long v = 0;
  std::size_t start = p;
  while (p < text.size() && IsDigit(text[p])) {
    if (v < 1'000'000'000) v = v * 10 + (text[p] - '0');
    ++p;
  }
  if (p == start) return r;
  r.value = static_cast<long>(negative ? -v : v);
  r.digits = true;
  pos = p;
  return r;
}

// A scanner for the patterns of the named-month styles: "%d" integers, "%s" words, blanks
// that match any run of white space, and literal characters. Returns the values converted.
class Scanner {
 public:
  explicit Scanner(std::u16string_view text) : text_(text) {}

  bool Int(long& v) {
    Integer i = IntegerAt(text_, pos_);
    if (!i.digits) return false;
    v = i.value;
    return true;
  }
  bool Word(std::u16string& w) {
    SkipSpace();
    std::size_t start = pos_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_])) ++pos_;
    if (pos_ == start) return false;
    w.assign(text_.substr(start, std::min(pos_ - start, kWordLimit)));
    return true;
  }
  // A word of letters only, ended by anything else (the month between RFC 850's hyphens).
  bool Letters(std::u16string& w) {
    std::size_t start = pos_;
    while (pos_ < text_.size() && IsAsciiLetter(text_[pos_])) ++pos_;
    if (pos_ == start) return false;
    w.assign(text_.substr(start, std::min(pos_ - start, kWordLimit)));
    return true;
  }
  bool Literal(char16_t c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

 private:
  std::u16string_view text_;
  std::size_t pos_ = 0;
};

// Fields read by the named-month styles, in the order of the RFC 822 pattern.
struct NamedDate {
  long day = 0, year = 0, hour = 0, minute = 0, second = 0;
  std::u16string month, zone;
  int values = 0;
};

// "%d %s %d %d:%d:%d %s": day, month word, year, time, zone word.
NamedDate ScanRfc822(std::u16string_view text) {
  NamedDate d;
  Scanner s(text);
  if (!s.Int(d.day)) return d;
  d.values = 1;
  if (!s.Word(d.month)) return d;
  d.values = 2;
  if (!s.Int(d.year)) return d;
  d.values = 3;
  if (!s.Int(d.hour)) return d;
  d.values = 4;
  if (!s.Literal(':') || !s.Int(d.minute)) return d;
  d.values = 5;
  if (!s.Literal(':') || !s.Int(d.second)) return d;
  d.values = 6;
  if (s.Word(d.zone)) d.values = 7;
  return d;
}

// "dd-Mon-yy hh:mm:ss zone" of RFC 850; a year below 100 is of the 1900s.
NamedDate ScanRfc850(std::u16string_view text) {
  NamedDate d;
  Scanner s(text);
  if (!s.Int(d.day) || !s.Literal('-') || !s.Letters(d.month) || !s.Literal('-') || !s.Int(d.year)) return d;
  d.values = 3;
  if (!s.Int(d.hour)) return d;
  d.values = 4;
  if (!s.Literal(':') || !s.Int(d.minute)) return d;
  d.values = 5;
  if (!s.Literal(':') || !s.Int(d.second)) return d;
  d.values = 6;
  if (s.Word(d.zone)) d.values = 7;
  if (d.year >= 0 && d.year < 100) d.year += 1900;
  return d;
}

// "%s %s %d %d:%d:%d %d": day name, month word, day, time, year (asctime).
NamedDate ScanAsctime(std::u16string_view text) {
  NamedDate d;
  std::u16string day_name;
  Scanner s(text);
  if (!s.Word(day_name)) return d;
  d.values = 1;
  if (!s.Word(d.month)) return d;
  d.values = 2;
  if (!s.Int(d.day)) return d;
  d.values = 3;
  if (!s.Int(d.hour)) return d;
  d.values = 4;
  if (!s.Literal(':') || !s.Int(d.minute)) return d;
  d.values = 5;
  if (!s.Literal(':') || !s.Int(d.second)) return d;
  d.values = 6;
  if (s.Int(d.year)) d.values = 7;
  return d;
}

// "+hh", "+hhmm", "+hh:mm" (or "-"), as seconds east of UTC.
std::optional<long> NumericOffset(std::u16string_view z) {
  if (z.size() < 2 || (z[0] != '+' && z[0] != '-')) return std::nullopt;
  const long sign = z[0] == '-' ? -1 : 1;
  z.remove_prefix(1);
  auto two = [&](std::size_t at) { return (z[at] - '0') * 10 + (z[at + 1] - '0'); };
  for (char16_t c : z)
    if (!IsDigit(c) && c != ':') return std::nullopt;
  long hours = 0, minutes = 0;
  if (z.size() == 1 && IsDigit(z[0])) {
    hours = z[0] - '0';
  } else if (z.size() == 2 && IsDigit(z[1])) {
    hours = two(0);
  } else if (z.size() == 4 && z.find(':') == std::u16string_view::npos) {
    hours = two(0);
    minutes = two(2);
  } else if (z.size() == 5 && z[2] == ':') {
    hours = two(0);
    minutes = two(3);
  } else {
    return std::nullopt;
  }
  if (hours > 23 || minutes > 59) return std::nullopt;
  return sign * (hours * 3600 + minutes * 60);
}

// The offset from UTC that a zone word names; none for an unknown word (kept as written).
std::optional<long> ZoneOffset(std::u16string_view z) {
  while (!z.empty() && IsSpace(z.back())) z.remove_suffix(1);
  while (!z.empty() && IsSpace(z.front())) z.remove_prefix(1);
  if (z.empty()) return std::nullopt;
  if (z == u"Z" || z == u"z" || z == u"UT") return 0;
  if (z.substr(0, 3) == u"GMT" || z.substr(0, 3) == u"UTC") {
    // "GMT+8" and the like carry their offset; anything else after the word is UTC itself.
    if (auto offset = NumericOffset(z.substr(3))) return offset;
    return 0;
  }
  if (auto offset = NumericOffset(z)) return offset;
  struct Named {
    const char16_t* name;
    long hours;
  };
  static const Named kNamed[] = {{u"EST", -5}, {u"EDT", -4}, {u"CST", -6}, {u"CDT", -5},
                                 {u"MST", -7}, {u"MDT", -6}, {u"PST", -8}, {u"PDT", -7}};
  for (const Named& n : kNamed)
    if (z == n.name) return n.hours * 3600;
  return std::nullopt;
}

// Turns a date written in a zone `offset` seconds east of UTC into the device's local time.
// A record that is no valid date (month 0xFFFF, year 7, hour 25) keeps its fields as read.
void ConvertToLocal(SYSTEMTIME& st, long offset) {
  SYSTEMTIME whole = st;
  whole.wMilliseconds = 0;
  whole.wDayOfWeek = 0;
  std::int64_t ms = 0;
  if (!platform::systemtime_utc_to_unix_ms(whole, ms)) return;
  SYSTEMTIME local = platform::unix_ms_to_systemtime_local(ms - std::int64_t{offset} * 1000);
  local.wMilliseconds = st.wMilliseconds;
  st = local;
}

WORD Field(long v) { return static_cast<WORD>(v); }

void StoreNamed(const NamedDate& d, long day, long year, SYSTEMTIME* out) {
  out->wYear = Field(year);
  out->wMonth = Field(MonthFromName(d.month));
  out->wDay = Field(day);
  out->wHour = Field(d.hour);
  out->wMinute = Field(d.minute);
  out->wSecond = Field(d.second);
  if (d.values == 7) {
    if (auto offset = ZoneOffset(d.zone)) ConvertToLocal(*out, *offset);
  }
}

bool StartsWithDigit(std::u16string_view text) {
  std::size_t p = 0;
  while (p < text.size() && IsSpace(text[p])) ++p;
  return p < text.size() && IsDigit(text[p]);
}

}  // namespace

int MonthFromName(std::u16string_view word) {
  static const char16_t* const kMonths[] = {u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN",
                                            u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"};
  if (word.size() < 3) return -1;
  std::u16string head = platform::fold_case(word.substr(0, 3));
  for (int i = 0; i < 12; ++i)
    if (head == kMonths[i]) return i + 1;
  return -1;
}

int ParseNumericDate(std::u16string_view text, char16_t separator, SYSTEMTIME* out) {
  const std::size_t first = text.find(separator);
  if (first == std::u16string_view::npos) return 0;
  const std::size_t second = text.find(separator, first + 1);
  if (second == std::u16string_view::npos) return 0;

  // Year and month must be numbers: "06-Nov-94" is an RFC 850 date, not year 6, month 0.
  std::size_t pos = 0;
  Integer year = IntegerAt(text, pos);
  pos = first + 1;
  Integer month = IntegerAt(text, pos);
  if (!year.digits || !month.digits) return 0;
  pos = second + 1;
  Integer day = IntegerAt(text, pos);
  out->wYear = Field(year.value);
  out->wMonth = Field(month.value);
  out->wDay = Field(day.value);

  // The time follows the first "T" or blank after the day, whichever comes first.
  std::size_t time = std::u16string_view::npos;
  for (std::size_t p = second + 1; p < text.size(); ++p) {
    if (text[p] == ' ' || text[p] == 'T') {
      time = p + 1;
      break;
    }
  }
  if (time == std::u16string_view::npos) return 1;

  // The zone begins at "Z", "+" or "-" after the time's digits, or at a word after a blank.
  std::size_t zone = text.size();
  bool digit_seen = false;
  for (std::size_t p = time; p < text.size(); ++p) {
    char16_t c = text[p];
    if (IsDigit(c)) {
      digit_seen = true;
    } else if (digit_seen && (c == 'Z' || c == 'z' || c == '+' || c == '-' || IsAsciiLetter(c))) {
      zone = p;
      break;
    } else if (digit_seen && IsSpace(c)) {
      std::size_t q = p;
      while (q < text.size() && IsSpace(text[q])) ++q;
      if (q < text.size() && !IsDigit(text[q])) {
        zone = q;
        break;
      }
    }
  }
  const std::u16string_view clock = text.substr(time, zone - time);
  std::optional<long> offset = ZoneOffset(text.substr(zone));

  // Each field that is missing ends the reading; the rest stays 0.
  [&] {
    std::size_t p = 0;
    out->wHour = Field(IntegerAt(clock, p).value);
    const std::size_t colon1 = clock.find(':');
    if (colon1 == std::u16string_view::npos) return;
    p = colon1 + 1;
    out->wMinute = Field(IntegerAt(clock, p).value);
    const std::size_t colon2 = clock.find(':', colon1 + 1);
    if (colon2 == std::u16string_view::npos) return;
    p = colon2 + 1;
    out->wSecond = Field(IntegerAt(clock, p).value);
    const std::size_t dot = clock.find('.', colon2 + 1);
    if (dot == std::u16string_view::npos) return;
    // The digits after "." as a whole number ("27.5" gives 5), at most three of them, so
    // that a fraction in microseconds still gives a valid millisecond count.
    long ms = 0;
    for (std::size_t q = dot + 1, n = 0; q < clock.size() && IsDigit(clock[q]) && n < 3; ++q, ++n)
      ms = ms * 10 + (clock[q] - '0');
    out->wMilliseconds = Field(ms);
  }();
  if (offset) ConvertToLocal(*out, *offset);
  return 1;
}

int ParseFeedDateText(std::u16string_view text, SYSTEMTIME* out) {
  if (text.empty() || !out) return 0;
  *out = SYSTEMTIME{};
  if (ParseNumericDate(text, '-', out)) return 1;
  if (ParseNumericDate(text, '/', out)) return 1;

  // RFC 822 and RFC 850 after a day name and ",", or without a day name.
  std::u16string_view rest;
  const std::size_t comma = text.find(',');
  if (comma != std::u16string_view::npos)
    rest = text.substr(comma + 1);
  else if (StartsWithDigit(text))
    rest = text;
  if (comma != std::u16string_view::npos || !rest.empty()) {
    NamedDate d = ScanRfc822(rest);
    if (d.values < 6) d = ScanRfc850(rest);
    if (d.values >= 6) {
      StoreNamed(d, d.day, d.year, out);
      return 1;
    }
  }

  NamedDate d = ScanAsctime(text);
  if (d.values < 6) {
    *out = SYSTEMTIME{};
    return 0;
  }
  d.values = 6;  // asctime names no zone
  StoreNamed(d, d.day, d.year, out);
  return 1;
}

platform::ComRef<IXMLDOMNode> FindChildElement(IXMLDOMNode* node, std::u16string_view name) {
  platform::ComRef<IXMLDOMNode> child;
  if (!node || name.empty()) return nullptr;
  // A query of one name is answered by the DOM walking the children, without compiling XPath.
  // Names of elements fit the room on the stack; a longer one is copied to the heap.
  char16_t room[64];
  std::u16string longer;
  const char16_t* query = room;
  if (name.size() < std::size(room)) {
    name.copy(room, name.size());
    room[name.size()] = u'\0';
  } else {
    longer.assign(name);
    query = longer.c_str();
  }
  if (node->selectSingleNode(query, child.put()) != S_OK) return nullptr;
  return child;
}

std::u16string GetChildNodeText(IXMLDOMNode* node, std::u16string_view name) {
  if (!node || name.empty()) return {};
  // The platform's own nodes give the text of a named child straight from the tree.
  std::u16string found;
  if (platform::child_element_text(node, name, found) != E_NOTIMPL) return found;  // empty unless S_OK
  platform::ComRef<IXMLDOMNode> child = FindChildElement(node, name);
  if (!child) return {};
  platform::Bstr text;
  if (child->get_text(text.put()) != S_OK) return {};
  return std::u16string(text.view());
}

int ParseFeedDate(SYSTEMTIME* out, IXMLDOMNode* node, std::u16string_view name) {
  return ParseFeedDateText(GetChildNodeText(node, name), out);
}
