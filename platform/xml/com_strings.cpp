// Automation strings and variants.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/api/com.h"
#include "platform/base/text.h"
#include "platform/xml/dom_objects.h"

namespace {

// A BSTR is preceded by its length in bytes; the header is 8 bytes so that the text stays
// aligned for any use.
constexpr std::size_t kHeader = 8;

// The length sits in the last four bytes of the header, directly before the text. The string must
// not be null.
std::uint32_t* byte_length_slot(BSTR s) { return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(s) - 4); }

// A string of `units` units with its terminator: a copy of `text`, or zeros without one.
BSTR allocate(const OLECHAR* text, std::size_t units) {
  // Keeps the whole block, header and terminator included, within 32 bits, so neither the size nor
  // the stored byte length can wrap.
  if (units > (std::numeric_limits<std::uint32_t>::max() - kHeader) / 2 - 1) return nullptr;
  const std::size_t size = kHeader + (units + 1) * sizeof(OLECHAR);
  // Without a text, calloc supplies the zeroed units, the terminator and the unused header bytes
  // at once.
  auto* block = static_cast<char*>(text ? std::malloc(size) : std::calloc(1, size));
  if (!block) return nullptr;
  BSTR s = reinterpret_cast<BSTR>(block + kHeader);
  *byte_length_slot(s) = static_cast<std::uint32_t>(units * sizeof(OLECHAR));
  if (text) {
    std::memset(block, 0, kHeader - 4);
    // Copies by count, so zeros inside the text survive and the source needs no terminator.
    std::memcpy(s, text, units * sizeof(OLECHAR));
    s[units] = 0;
  }
  return s;
}

}  // namespace

namespace platform::xml {

// Room for a unit per byte (UTF-8 never needs more), given back past the text's own units.
BSTR bstr_from_utf8(std::string_view utf8) {
  // The two bytes of "é" become one unit and a four-byte character becomes two, so the byte count
  // is always enough room.
  const std::size_t room = utf8.size();
  if (room > (std::numeric_limits<std::uint32_t>::max() - kHeader) / 2 - 1) return nullptr;
  auto* block = static_cast<char*>(std::malloc(kHeader + (room + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  const auto units = platform::utf8_decode_checked(utf8, reinterpret_cast<BSTR>(block + kHeader));
  // Text that cannot be decoded gives null, the same answer as a lack of memory.
  if (!units) {
    std::free(block);
    return nullptr;
  }
  if (*units < room) {
    // Shrinking keeps the block where it is, or moves the text with it.
    if (auto* smaller = static_cast<char*>(std::realloc(block, kHeader + (*units + 1) * sizeof(OLECHAR)))) block = smaller;
  }
  // The header is filled in only now because the block may have moved and the final length was not
  // known before.
  std::memset(block, 0, kHeader - 4);
  BSTR s = reinterpret_cast<BSTR>(block + kHeader);
  *byte_length_slot(s) = static_cast<std::uint32_t>(*units * sizeof(OLECHAR));
  s[*units] = 0;
  return s;
}

}  // namespace platform::xml

BSTR SysAllocString(LPCOLESTR text) {
  // Null stays null, while an empty text gives an allocated string of length 0.
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(platform::u16_length(text)));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) { return allocate(text, length); }

// Steps back over the header to the start of the block, so it may only be given strings made by
// the allocating functions here.
void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - kHeader);
}

// A null string counts as length 0, so callers can treat null and empty alike.
UINT SysStringByteLen(BSTR text) { return text ? *byte_length_slot(text) : 0; }
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

// ---- variants -----------------------------------------------------------------------------

void VariantInit(VARIANTARG* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  // A by-reference variant only points at a value held elsewhere, so nothing is released for it.
  if (!(v->vt & VT_BYREF)) {
    switch (v->vt) {
      case VT_BSTR:
        SysFreeString(v->bstrVal);
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (v->punkVal) v->punkVal->Release();
        break;
      default:
        break;
    }
  }
  // Leaves VT_EMPTY behind, so clearing the same variant twice releases nothing the second time.
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  // The new value is completed before `dest` is cleared. A failed string allocation thus leaves
  // `dest` as it was, and an object held by both variants gains its reference before it loses one.
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt == VT_BSTR && src->bstrVal) {
      copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

namespace {

// A number read from a variant: integers exactly, everything else as a double.
struct Number {
  // When this is set, `i` holds the exact value and `d` the nearest double, which can differ above
  // 2^53.
  bool is_integer = true;
  std::int64_t i = 0;  // valid when is_integer; unsigned 64-bit values beyond it use d
  double d = 0;
};

bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Decimal text with optional blanks around it: [+-]digits[.digits][(e|E)[+-]digits].
std::optional<Number> parse_number(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  std::string ascii;
  // Digits on either side of the point are enough: "5." and ".5" are numbers, "." is not.
  bool digits = false, fraction_or_exponent = false;
  std::size_t i = b;
  if (i < e && (s[i] == u'+' || s[i] == u'-')) ascii += static_cast<char>(s[i++]);
  for (; i < e && s[i] >= u'0' && s[i] <= u'9'; ++i, digits = true) ascii += static_cast<char>(s[i]);
  if (i < e && s[i] == u'.') {
    fraction_or_exponent = true;
    ascii += '.';
    for (++i; i < e && s[i] >= u'0' && s[i] <= u'9'; ++i, digits = true) ascii += static_cast<char>(s[i]);
  }
  if (!digits) return std::nullopt;
  if (i < e && (s[i] == u'e' || s[i] == u'E')) {
    fraction_or_exponent = true;
    ascii += 'e';
    ++i;
    if (i < e && (s[i] == u'+' || s[i] == u'-')) ascii += static_cast<char>(s[i++]);
    bool exp_digits = false;
    for (; i < e && s[i] >= u'0' && s[i] <= u'9'; ++i, exp_digits = true) ascii += static_cast<char>(s[i]);
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (!exp_digits) return std::nullopt;
  }
  // Anything left over refuses the text, such as "12px" or the inner blank of "1 2".
  if (i != e) return std::nullopt;
  Number n;
  n.d = std::strtod(ascii.c_str(), nullptr);
  // Only plain digits are tried as an integer: "12" is one, while "12.0" and "1e3" stay doubles.
  if (!fraction_or_exponent) {
    // strtoll reports overflow through errno and does not reset it on success. A text such as
    // "9223372036854775808" fails here and keeps its double value.
    errno = 0;
    long long v = std::strtoll(ascii.c_str(), nullptr, 10);
    if (errno == 0) {
      n.i = v;
      return n;
    }
  }
  n.is_integer = false;
  return n;
}

// Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
double round_half_even(double d) { return std::nearbyint(d); }  // the default rounding mode

// Reads any numeric, boolean or empty variant as a number.
std::optional<Number> number_of(const VARIANT& v, HRESULT& hr) {
  // `hr` is written only on failure, so callers start it at S_OK and read it when no number comes
  // back.
  Number n;
  switch (v.vt) {
    case VT_EMPTY: n.i = 0; break;
    case VT_I1: n.i = v.cVal; break;
    case VT_I2: n.i = v.iVal; break;
    case VT_I4: n.i = v.lVal; break;
    case VT_INT: n.i = v.intVal; break;
    case VT_I8: n.i = v.llVal; break;
    case VT_UI1: n.i = v.bVal; break;
    case VT_UI2: n.i = v.uiVal; break;
    case VT_UI4: n.i = v.ulVal; break;
    case VT_UINT: n.i = v.uintVal; break;
    case VT_UI8:
      // Values above 2^63 - 1 do not fit the signed integer and continue as a double, losing their
      // lowest digits.
      if (v.ullVal > static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max())) {
        n.is_integer = false;
        n.d = static_cast<double>(v.ullVal);
      } else {
        n.i = static_cast<std::int64_t>(v.ullVal);
      }
      break;
    // True counts as -1, the numeric value of VARIANT_TRUE.
    case VT_BOOL: n.i = v.boolVal ? -1 : 0; break;
    case VT_R4: n.is_integer = false; n.d = v.fltVal; break;
    case VT_R8: n.is_integer = false; n.d = v.dblVal; break;
    case VT_BSTR: {
      auto parsed = parse_number(platform::u16_view(v.bstrVal));
      if (!parsed) {
        hr = DISP_E_TYPEMISMATCH;
        return std::nullopt;
      }
      return parsed;
    }
    default:
      hr = DISP_E_TYPEMISMATCH;
      return std::nullopt;
  }
  if (n.is_integer) n.d = static_cast<double>(n.i);
  return n;
}

// The integer a number rounds to, if it lies in [lo, hi].
template <class T>
std::optional<T> integer_in_range(const Number& n, HRESULT& hr) {
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  if (n.is_integer) {
    if constexpr (std::is_signed_v<T>) {
      if (n.i >= static_cast<std::int64_t>(lo) && n.i <= static_cast<std::int64_t>(hi)) return static_cast<T>(n.i);
    } else {
      // The sign is checked first, since a negative value cast to unsigned would turn into a huge
      // one. For BYTE, 255 passes and 256 overflows.
      if (n.i >= 0 && static_cast<std::uint64_t>(n.i) <= static_cast<std::uint64_t>(hi)) return static_cast<T>(n.i);
    }
    hr = DISP_E_OVERFLOW;
    return std::nullopt;
  }
  // Rounding comes before the range check: for BYTE, 255.4 becomes 255 and fits, while 255.5
  // becomes 256 and overflows.
  double r = round_half_even(n.d);
  // Compare against the bounds as doubles; 2^63 and 2^64 are exact, hi itself may not be.
  if (std::isnan(r) || r < static_cast<double>(lo) || r >= static_cast<double>(hi) + 1.0) {
    hr = DISP_E_OVERFLOW;
    return std::nullopt;
  }
  return static_cast<T>(r);
}

// Integers in decimal; floating values with the digits their type holds.
std::u16string number_text(const Number& n, VARTYPE from) {
  // A float widened to double shows digits it never held: 0.1f would print as 0.100000001490116
  // with 15 digits, but prints as 0.1 with 7.
  char buf[64];
  if (n.is_integer) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n.i));
  else std::snprintf(buf, sizeof buf, from == VT_R4 ? "%.7g" : "%.15g", n.d);
  return platform::ascii_to_utf16(buf);
}

std::optional<VARIANT_BOOL> bool_of(const VARIANT& v, HRESULT& hr) {
  // Any nonzero stored value is normalised to VARIANT_TRUE.
  if (v.vt == VT_BOOL) return v.boolVal ? VARIANT_TRUE : VARIANT_FALSE;
  if (v.vt == VT_BSTR) {
    auto s = platform::u16_view(v.bstrVal);
    std::size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    auto word = s.substr(b, e - b);
    // The words are tried first; other strings must parse as numbers, so "0" is false, "2.5" is
    // true and "yes" is a type mismatch.
    if (platform::equal_nocase(word, u"true") || platform::equal_nocase(word, u"#TRUE#")) return VARIANT_TRUE;
    if (platform::equal_nocase(word, u"false") || platform::equal_nocase(word, u"#FALSE#")) return VARIANT_FALSE;
  }
  auto n = number_of(v, hr);
  if (!n) return std::nullopt;
  return (n->is_integer ? n->i != 0 : n->d != 0) ? VARIANT_TRUE : VARIANT_FALSE;
}

// Limits what convert is asked for. Object types are missing, so even an object converted to its
// own type is refused.
bool valid_target(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_I8:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT: case VT_UI8: case VT_R4: case VT_R8:
    case VT_BOOL: case VT_BSTR:
      return true;
    default:
      return false;
  }
}

HRESULT convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT& out) {
  // `out` starts as VT_EMPTY and gets its type only after its value is stored, so on failure it
  // owns nothing the caller would have to clear. The VariantCopy below also needs this, as it
  // clears its destination first.
  VariantInit(&out);
  if (src.vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
  // Every source that is not by reference converts to empty, VT_NULL included, because this test
  // comes before the one for null.
  if (vt == VT_EMPTY) return S_OK;
  if (src.vt == VT_NULL) {
    if (vt == VT_NULL) {
      out.vt = VT_NULL;
      return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
  }
  if (vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (src.vt == vt) {
    HRESULT hr = VariantCopy(&out, &src);
    return hr;
  }

  HRESULT hr = S_OK;
  if (vt == VT_BSTR) {
    std::u16string text;
    if (src.vt == VT_EMPTY) {
      text.clear();
    } else if (src.vt == VT_BOOL) {
      if (flags & VARIANT_ALPHABOOL) text = src.boolVal ? u"True" : u"False";
      else text = src.boolVal ? u"-1" : u"0";
    } else if (src.vt == VT_UI8) {
      // Printed directly because number_of would make large values doubles: 18446744073709551615
      // would come out as 1.84467440737096e+19.
      text = platform::ascii_to_utf16(std::to_string(src.ullVal));
    } else {
      auto n = number_of(src, hr);
      if (!n) return hr;
      text = number_text(*n, src.vt);
    }
    // An empty source gives an allocated string of length 0, not a null one.
    out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!out.bstrVal) return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    return S_OK;
  }
  if (vt == VT_BOOL) {
    auto b = bool_of(src, hr);
    if (!b) return hr;
    out.vt = VT_BOOL;
    out.boolVal = *b;
    return S_OK;
  }
  auto n = number_of(src, hr);
  if (!n) return hr;
  switch (vt) {
    case VT_R8: out.dblVal = n->is_integer ? static_cast<double>(n->i) : n->d; break;
    case VT_R4: {
      double d = n->is_integer ? static_cast<double>(n->i) : n->d;
      // Only finite values can overflow a float here; infinities and NaN are passed through.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(d);
      break;
    }
    case VT_I1: { auto r = integer_in_range<CHAR>(*n, hr); if (!r) return hr; out.cVal = *r; break; }
    case VT_I2: { auto r = integer_in_range<SHORT>(*n, hr); if (!r) return hr; out.iVal = *r; break; }
    case VT_I4: { auto r = integer_in_range<LONG>(*n, hr); if (!r) return hr; out.lVal = *r; break; }
    case VT_INT: { auto r = integer_in_range<INT>(*n, hr); if (!r) return hr; out.intVal = *r; break; }
    case VT_I8: { auto r = integer_in_range<LONGLONG>(*n, hr); if (!r) return hr; out.llVal = *r; break; }
    case VT_UI1: { auto r = integer_in_range<BYTE>(*n, hr); if (!r) return hr; out.bVal = *r; break; }
    case VT_UI2: { auto r = integer_in_range<USHORT>(*n, hr); if (!r) return hr; out.uiVal = *r; break; }
    case VT_UI4: { auto r = integer_in_range<ULONG>(*n, hr); if (!r) return hr; out.ulVal = *r; break; }
    case VT_UINT: { auto r = integer_in_range<UINT>(*n, hr); if (!r) return hr; out.uintVal = *r; break; }
    case VT_UI8: {
      if (n->is_integer) {
        // An integer source reaches at most 2^63 - 1, so only its sign needs checking. Larger
        // values arrive as doubles in the other branch.
        if (n->i < 0) return DISP_E_OVERFLOW;
        out.ullVal = static_cast<ULONGLONG>(n->i);
      } else {
        double r = round_half_even(n->d);
        // The constant is 2^64, the first value that no longer fits. A source of 1e19 is below it
        // and passes.
        if (std::isnan(r) || r < 0 || r >= 18446744073709551616.0) return DISP_E_OVERFLOW;
        out.ullVal = static_cast<ULONGLONG>(r);
      }
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  out.vt = vt;
  return S_OK;
}

}  // namespace

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!valid_target(vt)) return DISP_E_BADVARTYPE;
  VARIANT out;
  // The result is built aside, so a failed conversion leaves `dest` unchanged.
  HRESULT hr = convert(*src, flags, vt, out);
  if (FAILED(hr)) return hr;
  VariantClear(dest);  // also when dest is src: out holds its own copy
  *dest = out;
  return S_OK;
}
