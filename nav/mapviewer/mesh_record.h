// Mesh records: the map data of one cell as the map server sends it. All multi-byte values are
// little-endian and every position is an offset from the record start.
//
//   0   "KV"                     36  payload length (the record is 96 + this many bytes)
//   4   text encoding (low 4 bits: 2 UTF-16LE, 0x0F one byte a character, else the code page)
//   20  label flags (bit 7 layout variant, bit 0 point-label texts end in an angle byte)
//   22  maxX, 24 maxY            28  tile width, 30 tile height (pixels at zoom 100)
//   48  offset of the section in front of the shapes (a boundary only)
//   56/62 shapes, 64/70 point labels, 72/78 icons, 80/86 line labels: offset (u32) / groups (u16)
//
// A section is a run of groups (6 bytes, element count at 2), each followed by its elements
// (u32 code, u16 n, then the payload: shapes n bytes of polylines {n, n (x, y) pairs}, icons n
// (x, y) pairs, point labels n items {flags, L, x, y, L bytes}, line labels n items {u16 offset of
// a polyline in the shape section, L, L bytes}). A record of exactly "KV" is a known empty cell.
//
// MeshRecord_Check runs once before a record enters the cache; the accessors and walkers below
// then read it without checks of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nav::viewer {

inline constexpr std::size_t kMeshHeaderSize = 96;
inline constexpr std::size_t kMeshEmptySize = 2;
inline constexpr std::uint32_t kDirectedLineFirst = 0x011E0000;

enum class MeshSection { Shapes, PointLabels, Icons, LineLabels };
inline constexpr MeshSection kMeshSections[] = {MeshSection::Shapes, MeshSection::PointLabels, MeshSection::Icons,
                                                MeshSection::LineLabels};
const char* MeshSection_Name(MeshSection section);

inline std::uint16_t Mesh_U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Mesh_U32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline bool MeshRecord_IsEmptyCell(const std::uint8_t* data, std::size_t size) {
  return size == kMeshEmptySize && data[0] == 'K' && data[1] == 'V';
}
inline std::uint8_t MeshRecord_Encoding(const std::uint8_t* r) { return r[4] & 0x0F; }
inline std::uint8_t MeshRecord_LabelFlags(const std::uint8_t* r) { return r[20]; }
inline std::uint16_t MeshRecord_MaxX(const std::uint8_t* r) { return Mesh_U16(r + 22); }
inline std::uint16_t MeshRecord_MaxY(const std::uint8_t* r) { return Mesh_U16(r + 24); }
inline std::int16_t MeshRecord_TileWidth(const std::uint8_t* r) { return static_cast<std::int16_t>(Mesh_U16(r + 28)); }
inline std::int16_t MeshRecord_TileHeight(const std::uint8_t* r) { return static_cast<std::int16_t>(Mesh_U16(r + 30)); }
inline std::uint32_t MeshRecord_PayloadLength(const std::uint8_t* r) { return Mesh_U32(r + 36); }
inline std::uint32_t MeshRecord_FrontOffset(const std::uint8_t* r) { return Mesh_U32(r + 48); }
inline std::uint32_t MeshRecord_SectionOffset(const std::uint8_t* r, MeshSection s) {
  return Mesh_U32(r + 56 + 8 * static_cast<int>(s));
}
inline std::uint16_t MeshRecord_GroupCount(const std::uint8_t* r, MeshSection s) {
  return Mesh_U16(r + 62 + 8 * static_cast<int>(s));
}
inline bool MeshCode_IsDirectedLine(std::uint32_t code) { return code - kDirectedLineFirst < 16; }

// One element of a section: its code, its count n and its payload.
struct MeshElement {
  std::uint32_t code;
  std::uint16_t count;
  const std::uint8_t* payload;
};
struct MeshPolyline {
  std::uint32_t offset;         // from the record start (what a line label names)
  std::uint8_t count;           // points
  const std::uint8_t* points;   // count (x, y) byte pairs
};
struct MeshPointLabel {
  std::uint8_t flags;  // bit 0: vertical text
  std::uint8_t x, y;
  const std::uint8_t* text;
  std::uint8_t textBytes;
  std::uint8_t angle;  // angle code (turn by 2 x angle degrees); 0 when the record has none
};
struct MeshLineLabel {
  std::uint16_t polylineOffset;
  const std::uint8_t* text;
  std::uint8_t textBytes;
};

// Bytes of one element's payload (its header not counted).
std::size_t MeshElement_PayloadBytes(MeshSection section, const MeshElement& element);

// Calls f(const MeshElement&) for every element of every group of the section.
template <class F>
void MeshSection_ForEachElement(const std::uint8_t* record, MeshSection section, F&& f) {
  const std::uint8_t* p = record + MeshRecord_SectionOffset(record, section);
  for (unsigned g = MeshRecord_GroupCount(record, section); g > 0; --g) {
    unsigned elements = Mesh_U16(p + 2);
    p += 6;
    for (; elements > 0; --elements) {
      const MeshElement e{Mesh_U32(p), Mesh_U16(p + 4), p + 6};
      f(e);
      p = e.payload + MeshElement_PayloadBytes(section, e);
    }
  }
}

// The polylines of a shape element: f(const MeshPolyline&).
template <class F>
void MeshShape_ForEachPolyline(const std::uint8_t* record, const MeshElement& e, F&& f) {
  for (const std::uint8_t *p = e.payload, *end = e.payload + e.count; p < end; p += 1 + 2 * p[0]) {
    f(MeshPolyline{static_cast<std::uint32_t>(p - record), p[0], p + 1});
  }
}

// The icons of an icon element: f(x, y).
template <class F>
void MeshIcons_ForEach(const MeshElement& e, F&& f) {
  for (unsigned i = 0; i < e.count; ++i) f(e.payload[2 * i], e.payload[2 * i + 1]);
}

// The items of a point-label element: f(const MeshPointLabel&).
template <class F>
void MeshPointLabels_ForEach(const std::uint8_t* record, const MeshElement& e, F&& f) {
  const bool angled = (MeshRecord_LabelFlags(record) & 1) != 0;
  const std::uint8_t* p = e.payload;
  for (unsigned i = 0; i < e.count; ++i) {
    const std::uint8_t length = p[1];
    MeshPointLabel item{p[0], p[2], p[3], p + 4, length, 0};
    if (angled) {
      item.textBytes = static_cast<std::uint8_t>(length - 1);
      item.angle = p[4 + length - 1];
    }
    f(item);
    p += 4 + length;
  }
}

// The items of a line-label element: f(const MeshLineLabel&).
template <class F>
void MeshLineLabels_ForEach(const MeshElement& e, F&& f) {
  const std::uint8_t* p = e.payload;
  for (unsigned i = 0; i < e.count; ++i) {
    f(MeshLineLabel{Mesh_U16(p), p + 3, p[2]});
    p += 3 + p[2];
  }
}

// Why a record was refused.
enum class MeshCheckError {
  None,
  TooShort,            // fewer than 2 bytes
  BadMagic,            // not "KV"
  HeaderTruncated,     // more than "KV" but less than the 96-byte header
  LengthMismatch,      // size is not 96 + payload length
  SectionOffset,       // a section with groups starts outside the payload
  GroupTruncated,      // a group header reaches past the end
  ElementTruncated,    // an element header reaches past the end
  PayloadTruncated,    // an element's payload (or icon pairs) reaches past the end
  PolylineOverrun,     // a polyline reaches past its element's payload
  LabelTruncated,      // a label item reaches past the end
  LabelLengthZero,     // a point label of length 0 where its text is L - 1 bytes
  LineLabelOffset,     // a line label's polyline lies outside the shape section
  ImageOutside,        // an image cell's picture (from u16 at 2 + 64 to u32 at 48) lies outside the record
};
struct MeshCheckResult {
  MeshCheckError error = MeshCheckError::None;
  MeshSection section = MeshSection::Shapes;  // where it was found (for the section errors)
  std::uint64_t offset = 0;                    // of the offending structure from the record start
  bool ok() const { return error == MeshCheckError::None; }
  // One line naming the reason, e.g. "shape section: polyline at 131 runs past its element".
  std::string reason() const;
};

// Checks that every section, group, element, payload, polyline and label item of the record lies
// inside it, that every line label names a polyline inside the shape section, and that the
// picture of an image cell (kind nibble 0x10 or 0x30 in byte 21) lies inside it and is not empty.
MeshCheckResult MeshRecord_Check(const std::uint8_t* data, std::size_t size);

}  // namespace nav::viewer
