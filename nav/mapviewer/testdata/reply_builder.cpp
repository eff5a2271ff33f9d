/*
 * Builds map data replies by appending records to one byte vector, and puts together the named
 * samples from them. Every record passes through record_with_length, which writes the header and
 * then the data; error and summary first encode their fields and then go the same way. Calls chain
 * because each returns the builder, and nothing adds the end marker unless end() is called.
 */
#include "nav/mapviewer/testdata/reply_builder.h"

#include <algorithm>
#include <array>
#include <memory>

#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/renderer.h"
#include "nav/mapviewer/testdata/mesh_builder.h"
#include "nav/mapviewer/testdata/palette_builder.h"
#include "nav/mapviewer/testdata/town_builder.h"
#include "nav/mapviewer/viewer_state.h"

namespace nav::viewer::testdata {
namespace {

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The codes of the town centre's cell at class 2 and of the cells east and north of it, as a
// viewer without a palette (Renderer_Init's mode and divisors) numbers them.
std::array<std::string, 3> sample_cells() {
  // The state must be set up by Renderer_Init before the key functions use it, and is released by
  // Renderer_Free once the codes are copied out.
  auto state = std::make_unique<ViewerState>();
  Renderer_Init(state.get());
  std::array<std::string, 3> out;
  MeshKey keys[3]{};
  MeshKey_FromPoint(state.get(), kTownLat, kTownLon, 2, keys[0]);
  MeshKey_Offset(state.get(), keys[0], keys[1], 1, 0);
  MeshKey_Offset(state.get(), keys[0], keys[2], 0, 1);
  for (int i = 0; i < 3; ++i) {
    char code[kMeshCodeSize] = {};
    // A key that gives no code leaves its string empty.
    if (MeshKey_ToCode(state.get(), keys[i], code)) out[static_cast<std::size_t>(i)] = code;
  }
  Renderer_Free(state.get());
  return out;
}

std::vector<std::uint8_t> sample_mesh(const std::string& name) {
  std::vector<std::uint8_t> r;
  SampleMeshRecord(name, r);
  return r;
}

}  // namespace

ReplyBuilder& ReplyBuilder::record(const std::string& name, const std::vector<std::uint8_t>& data) {
  return record_with_length(name, data, static_cast<std::uint32_t>(data.size()));
}

ReplyBuilder& ReplyBuilder::record_with_length(const std::string& name, const std::vector<std::uint8_t>& data,
                                               std::uint32_t length) {
  bytes_.push_back(0x1A);
  bytes_.push_back(0x02);
  // The name field is always 13 bytes: shorter names are filled with zeros, longer ones cut, and
  // one of exactly 13 has no terminator.
  for (std::size_t i = 0; i < 13; ++i) bytes_.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  // The length is written here and again at the end of the header, which makes 2 + 13 + 4 + 2 + 2
  // + 2 + 4 = 29 bytes. Neither is compared with the data.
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
  // The number of legs is 16 bits, low byte first, in an otherwise zero 32-byte head. Each leg
  // adds 32 bytes, so one leg gives 64 bytes of data.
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

std::vector<std::string> SampleReplyNames() {
  // Each name here needs its branch in SampleReply, which returns false for others.
  return {"bad_length", "cells", "end_only", "huge_length", "server_records", "viewer_data"};
}

bool SampleReply(const std::string& name, std::vector<std::uint8_t>& out) {
  const std::array<std::string, 3> cell = sample_cells();
  ReplyBuilder r;
  if (name == "end_only") {
    r.end();
  } else if (name == "cells") {
    r.mesh(cell[0], sample_mesh("roads")).text(cell[1], "KV").mesh(cell[2], sample_mesh("labels")).end();
  } else if (name == "bad_length") {
    std::vector<std::uint8_t> record(100, 0);
    record[0] = 'K';
    record[1] = 'V';
    record[36] = 10;  // the payload length: the record would be 106 bytes
    r.mesh(cell[0], record).end();
  } else if (name == "huge_length") {
    std::string kv;
    for (int i = 0; i < 20; ++i) kv += "KV";
    // The 40 bytes follow a header that claims far more, and no end marker is added.
    r.record_with_length(cell[0], std::vector<std::uint8_t>(kv.begin(), kv.end()), 0xFFFFFFF0u);
  } else if (name == "server_records") {
    r.error(0, 7).text("MESSAGE_T", "hello").text("VICS_T", "2026121712000099").summary({{1200, 300}}).end();
  } else if (name == "viewer_data") {
    const std::vector<std::uint8_t> sheet = BuildBmp(2, 1, 200, 40, 40);
    r.record("PALETTE_T", BuildPalette({})).record("ICON_T", sheet).record("MARK_T", sheet).end();
  } else {
    // An unknown name leaves out untouched, since it is assigned only after a branch has matched.
    return false;
  }
  out = r.bytes();
  return true;
}

}  // namespace nav::viewer::testdata
