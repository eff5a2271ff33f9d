// Code-page conversion for the platform's own code: the same rules as MultiByteToWideChar and
// WideCharToMultiByte, with results as values.
#pragma once

#include <string>
#include <string_view>

#include "platform/api/codepage.h"
#include "platform/base/result.h"

namespace platform {

// The page a code-page argument stands for: CP_ACP, CP_OEMCP and CP_THREAD_ACP become the
// device's system code page. ERROR_INVALID_PARAMETER when the host cannot convert it.
Result<UINT> resolve_code_page(UINT code_page);

// Bytes of `code_page` to UTF-16. A text that ends inside a multi-byte character always fails
// with ERROR_NO_UNICODE_TRANSLATION; other invalid bytes fail so with MB_ERR_INVALID_CHARS and
// otherwise become "?" (U+FFFD for UTF-8).
Result<std::u16string> decode_text(UINT code_page, std::string_view bytes, DWORD flags = 0);

struct EncodeOptions {
  DWORD flags = 0;
  // The bytes that stand for a character the page lacks; empty: the page's own ("?").
  std::string default_char;
};

struct Encoded {
  std::string bytes;
  bool used_default = false;
};

// UTF-16 to bytes of `code_page`.
Result<Encoded> encode_text(UINT code_page, std::u16string_view text, const EncodeOptions& options = {});

// The device's system code page, both ways; characters it lacks become "?".
Result<std::u16string> system_to_utf16(std::string_view bytes);
Result<std::string> utf16_to_system(std::u16string_view text);

}  // namespace platform
