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

// Named sample replies, the seeds of the reply fuzz target (its CORPUS/map_reply folder is
// `mapgen replies DIR` written there). The cells are the three that target asks for: the cell
// of the town centre at class 2 as a viewer without a palette numbers it (world mode, the
// default divisors), the one east of it and the one north.
//   "end_only"        the end marker alone
//   "cells"           the centre's cell with roads, the east cell known empty ("KV"), the north
//                     cell with labels
//   "bad_length"      the centre's cell of 100 bytes whose header gives a payload of 10
//   "huge_length"     the centre's cell with a record length of 0xFFFFFFF0 and 40 bytes after it
//   "server_records"  ERROR_T (flag 0, code 7), MESSAGE_T "hello", VICS_T, SUMMARY_T of one leg
//   "viewer_data"     PALETTE_T (stamp A000000000), ICON_T and MARK_T sheets of 2 x 1
std::vector<std::string> SampleReplyNames();
bool SampleReply(const std::string& name, std::vector<std::uint8_t>& out);

}  // namespace nav::viewer::testdata
