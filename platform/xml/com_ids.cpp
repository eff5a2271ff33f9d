// Class and interface ids written as text.
#include "platform/api/com.h"

namespace {

// Turns the braced text form of a GUID into its fields with one strict parser behind both public
// functions. Pairs of hex digits are gathered into 16 bytes in reading order, and the fields are
// assembled from those once the whole text has proved well formed. IIDFromString reports any
// failure as E_INVALIDARG, while CLSIDFromString passes the parser's code on.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

HRESULT ParseGuid(const char16_t* text, GUID* guid) {
  if (!guid) return E_INVALIDARG;
  *guid = GUID{};
  if (!text) return CO_E_CLASSSTRING;
  // "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 "}": 38 characters, then the end of the text.
  constexpr int kGroups[] = {8, 4, 4, 4, 12};
  unsigned char bytes[16] = {};
  int at = 0, byte = 0;
  if (text[at++] != u'{') return CO_E_CLASSSTRING;
  for (int g = 0; g < 5; ++g) {
    if (g > 0 && text[at++] != u'-') return CO_E_CLASSSTRING;
    for (int i = 0; i < kGroups[g]; i += 2) {
      const int high = HexDigit(text[at]);
      // The second digit is read only if the first was valid, so a text that ends early is never
      // read past its terminator.
      const int low = high < 0 ? -1 : HexDigit(text[at + 1]);
      if (high < 0 || low < 0) return CO_E_CLASSSTRING;
      bytes[byte++] = static_cast<unsigned char>(high << 4 | low);
      at += 2;
    }
  }
  if (text[at++] != u'}' || text[at] != 0) return CO_E_CLASSSTRING;
  GUID g{};
  g.Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 | static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  *guid = g;
  return S_OK;
}

}  // namespace

HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) { return ParseGuid(text, clsid); }
HRESULT IIDFromString(const char16_t* text, IID* iid) { return ParseGuid(text, iid) == S_OK ? S_OK : E_INVALIDARG; }
