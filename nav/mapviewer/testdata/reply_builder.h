// Builder of map data replies: records of a 29-byte header and their data, ended by the end
// marker 0x1A 0x00. Used by the tests, the fuzz seeds and tools/map-fixture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nav::viewer::testdata {

class ReplyBuilder {
 public:
  // A record named `name` (at most 13 characters) holding `data`; `length` overrides the
  // header's data length (for damaged replies), the data bytes are written as given.
  ReplyBuilder& record(const std::string& name, const std::vector<std::uint8_t>& data);
  ReplyBuilder& record_with_length(const std::string& name, const std::vector<std::uint8_t>& data,
                                   std::uint32_t length);
  ReplyBuilder& text(const std::string& name, const std::string& data) {
    return record(name, std::vector<std::uint8_t>(data.begin(), data.end()));
  }
  // A mesh record under its cell code (the name starts with a digit).
  ReplyBuilder& mesh(const std::string& code, const std::vector<std::uint8_t>& data) { return record(code, data); }
  // ERROR_T with its flag and code.
  ReplyBuilder& error(std::uint32_t flag, std::uint32_t code);
  // SUMMARY_T for legs, each with its two values.
  ReplyBuilder& summary(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& legs);
  // The end marker.
  ReplyBuilder& end();
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::string body() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace nav::viewer::testdata
