// Replies from outside: head values and bodies as the HTTP client interprets them, without a
// network. The input is up to four head lines (Content-Type, Content-Length, WWW-Authenticate,
// Content-Encoding, each possibly empty), a blank line, then the body.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "feeds/service/pelmo_http_reply.h"
#include "feeds/service/private_heap.h"
#include "feeds/util/diag_log.h"
#include "platform/base/text.h"
#include "platform/device/device.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A device of its own, removed when the run ends (the text decoding asks it for its code page,
// the scan logs to it).
char device_root[] = "/tmp/fuzz-http-XXXXXX";

void remove_device() {
  platform::use_device(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(device_root, ignored);
}

void use_temporary_device() {
  static const bool ready = [] {
    if (!mkdtemp(device_root)) return false;
    std::atexit(remove_device);
    auto d = platform::Device::open(device_root);
    if (!d) return false;
    platform::use_device(*d);
    SetLogPath(u"\\fuzz.log");
    return true;
  }();
  check(ready);
}

// Header bytes become one UTF-16 unit each, as the platform hands them over.
std::u16string head_value(const std::string& bytes) {
  std::u16string out;
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  use_temporary_device();
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t blank = input.find("\n\n");
  std::string head = input.substr(0, blank);
  std::string body = blank == std::string::npos ? std::string() : input.substr(blank + 2);
  std::vector<std::u16string> lines(4);
  for (std::size_t i = 0, at = 0; i < lines.size() && at <= head.size(); ++i) {
    std::size_t end = std::min(head.find('\n', at), head.size());
    lines[i] = head_value(head.substr(at, end - at));
    at = end + 1;
  }

  WCHAR type[kContentTypeChars], charset[kCharsetChars];
  ParseContentType(lines[0].data(), lines[0].size(), type, charset);
  check(platform::u16_length(type) < kContentTypeChars && platform::u16_length(charset) < kCharsetChars);
  auto length = ParseContentLength(lines[1].data(), lines[1].size());
  if (auto chunk = CPelmoHttpChunks::ChunkSizeFor(length)) check(*chunk + 4 <= GetPrivateHeap()->maximumSize);
  IsBasicChallenge(lines[2].data(), lines[2].size());

  std::vector<BYTE> bytes(body.begin(), body.end());
  if (IsGzipEncoding(lines[3].data(), lines[3].size())) {
    std::vector<BYTE> plain;
    int r = GunzipBody(bytes.data(), bytes.size(), 1 << 20, plain);
    check(r == 200 || r == -4 || r == -17);
    if (r != 200) return 0;
    check(plain.size() <= (1u << 20));
    bytes = std::move(plain);
  }

  std::u16string text;
  UINT page = 0;
  int n = DecodeBodyText(bytes.data(), bytes.size(), charset, text, page);
  check(n == -17 ? text.empty() : n == static_cast<int>(text.size()) && n > 0);

  WCHAR xml_charset[kCharsetChars];
  std::copy(std::begin(charset), std::end(charset), xml_charset);
  n = DecodeBodyXml(bytes.data(), bytes.size(), xml_charset, text, page);
  check(platform::u16_length(xml_charset) < kCharsetChars);
  if (n > 0) {
    check(n == static_cast<int>(text.size()));
    int scan = CheckXmlText(text.data(), n);
    check(scan >= -1 && scan < n + 1);
    check(text.size() == static_cast<std::size_t>(n));
  }
  return 0;
}
