#include "nav/mapviewer/testdata/reply_builder.h"

#include <algorithm>

namespace nav::viewer::testdata {
namespace {

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

ReplyBuilder& ReplyBuilder::record(const std::string& name, const std::vector<std::uint8_t>& data) {
  return record_with_length(name, data, static_cast<std::uint32_t>(data.size()));
}

ReplyBuilder& ReplyBuilder::record_with_length(const std::string& name, const std::vector<std::uint8_t>& data,
                                               std::uint32_t length) {
  bytes_.push_back(0x1A);
  bytes_.push_back(0x02);
  for (std::size_t i = 0; i < 13; ++i) bytes_.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  put32(bytes_, length);
  put16(bytes_, 0x5D91);  // 2026-12-17
  put16(bytes_, 0x6000);  // 12:00
  put16(bytes_, 0);       // CRC, not checked
  put32(bytes_, length);
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return *this;
}

ReplyBuilder& ReplyBuilder::error(std::uint32_t flag, std::uint32_t code) {
  std::vector<std::uint8_t> d;
  put32(d, flag);
  put32(d, code);
  return record("ERROR_T", d);
}

ReplyBuilder& ReplyBuilder::summary(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& legs) {
  std::vector<std::uint8_t> d(32, 0);
  d[2] = static_cast<std::uint8_t>(legs.size());
  d[3] = static_cast<std::uint8_t>(legs.size() >> 8);
  for (const auto& [length, second] : legs) {
    std::vector<std::uint8_t> entry;
    put32(entry, length);
    put32(entry, second);
    entry.resize(32, 0);
    d.insert(d.end(), entry.begin(), entry.end());
  }
  return record("SUMMARY_T", d);
}

ReplyBuilder& ReplyBuilder::end() {
  bytes_.push_back(0x1A);
  bytes_.push_back(0x00);
  return *this;
}

}  // namespace nav::viewer::testdata
