/*
 * Validates a map record once, so that the unchecked walkers can read it afterwards, and measures
 * and names its parts. The check goes from magic and total length to the picture range and then
 * through the four sections, stopping at the first error. Shapes are walked first, because their
 * byte range is what the line labels are tested against. Each walk carries one position through
 * groups, elements and payloads, and tests that bytes exist before reading them.
 */
#include "nav/mapviewer/mesh_record.h"

namespace nav::viewer {

const char* MeshSection_Name(MeshSection section) {
  switch (section) {
    case MeshSection::Shapes: return "shape";
    case MeshSection::PointLabels: return "point-label";
    case MeshSection::Icons: return "icon";
    case MeshSection::LineLabels: return "line-label";
  }
  return "?";
}

// Shapes and icons follow from the count, but label items vary in length, so their bytes are read
// to add them up. This relies on a record that has passed MeshRecord_Check.
std::size_t MeshElement_PayloadBytes(MeshSection section, const MeshElement& e) {
  switch (section) {
    case MeshSection::Shapes: return e.count;
    case MeshSection::Icons: return 2u * e.count;
    case MeshSection::PointLabels: {
      std::size_t bytes = 0;
      // The running total is also the offset of the current item: texts of 5 and 3 bytes give 9,
      // then 9 + 7 = 16, with the second length read at byte 10.
      for (unsigned i = 0; i < e.count; ++i) bytes += 4u + e.payload[bytes + 1];
      return bytes;
    }
    case MeshSection::LineLabels: {
      std::size_t bytes = 0;
      for (unsigned i = 0; i < e.count; ++i) bytes += 3u + e.payload[bytes + 2];
      return bytes;
    }
  }
  return 0;
}

// The offset has another meaning for two errors: the payload length for LengthMismatch, and the
// end of the picture for ImageOutside.
std::string MeshCheckResult::reason() const {
  const std::string at = std::to_string(offset);
  const std::string where = std::string(MeshSection_Name(section)) + " section: ";
  switch (error) {
    case MeshCheckError::None: return "valid";
    case MeshCheckError::TooShort: return "record shorter than its 2-byte magic";
    case MeshCheckError::BadMagic: return "record does not start with \"KV\"";
    case MeshCheckError::HeaderTruncated: return "record shorter than its 96-byte header";
    case MeshCheckError::LengthMismatch: return "record size is not 96 + its payload length " + at;
    case MeshCheckError::SectionOffset: return where + "offset " + at + " lies outside the payload";
    case MeshCheckError::GroupTruncated: return where + "group at " + at + " runs past the record end";
    case MeshCheckError::ElementTruncated: return where + "element at " + at + " runs past the record end";
    case MeshCheckError::PayloadTruncated: return where + "payload at " + at + " runs past the record end";
    case MeshCheckError::PolylineOverrun: return where + "polyline at " + at + " runs past its element";
    case MeshCheckError::LabelTruncated: return where + "label item at " + at + " runs past the record end";
    case MeshCheckError::LabelLengthZero: return where + "label item at " + at + " has length 0 but must hold its angle byte";
    case MeshCheckError::LineLabelOffset: return where + "label item at " + at + " names a polyline outside the shape section";
    case MeshCheckError::ImageOutside: return "image cell's picture ending at " + at + " lies outside the record";
  }
  return "?";
}

namespace {

// A bounds-checked walk over one section. Sizes are 64-bit, so no sum wraps.
class SectionChecker {
 public:
  SectionChecker(const std::uint8_t* record, std::uint64_t size, MeshSection section)
      : r_(record), size_(size), section_(section) {}

  // shapes_begin/shapes_end: the bytes of the shape section, for line labels.
  MeshCheckResult run(std::uint64_t shapes_begin, std::uint64_t shapes_end) {
    const unsigned groups = MeshRecord_GroupCount(r_, section_);
    std::uint64_t p = MeshRecord_SectionOffset(r_, section_);
    // Set before the first return, so a section without groups gives an empty range. With no
    // shapes, any line label is then refused.
    begin_ = end_ = p;
    if (groups == 0) return {};
    // An offset equal to the size passes here and is caught by the first group header test.
    if (p < kMeshHeaderSize || p > size_) return fail(MeshCheckError::SectionOffset, p);
    for (unsigned g = 0; g < groups; ++g) {
      if (p + 6 > size_) return fail(MeshCheckError::GroupTruncated, p);
      const unsigned elements = Mesh_U16(r_ + p + 2);
      p += 6;
      for (unsigned i = 0; i < elements; ++i) {
        if (p + 6 > size_) return fail(MeshCheckError::ElementTruncated, p);
        const unsigned n = Mesh_U16(r_ + p + 4);
        p += 6;
        // The position goes in by reference and comes back at the next element header.
        MeshCheckResult bad = element(p, n, shapes_begin, shapes_end);
        if (!bad.ok()) return bad;
      }
    }
    end_ = p;
    return {};
  }
  std::uint64_t begin() const { return begin_; }
  std::uint64_t end() const { return end_; }

 private:
  MeshCheckResult fail(MeshCheckError e, std::uint64_t at) const { return {e, section_, at}; }

  // Checks the payload of an element with count n at p and moves p past it.
  MeshCheckResult element(std::uint64_t& p, unsigned n, std::uint64_t shapes_begin, std::uint64_t shapes_end) {
    switch (section_) {
      case MeshSection::Shapes: {
        if (p + n > size_) return fail(MeshCheckError::PayloadTruncated, p);
        const std::uint64_t end = p + n;
        // The count byte is read while q is below end, and the body tests the polyline before the
        // loop steps over it. For n = 8, polylines of 2 and 1 points take 5 + 3 bytes and end
        // exactly; with n = 7 the second one fails.
        for (std::uint64_t q = p; q < end; q += 1 + 2u * r_[q]) {
          if (q + 1 + 2u * r_[q] > end) return fail(MeshCheckError::PolylineOverrun, q);
        }
        p = end;
        return {};
      }
      case MeshSection::Icons:
        if (p + 2u * n > size_) return fail(MeshCheckError::PayloadTruncated, p);
        p += 2u * n;
        return {};
      case MeshSection::PointLabels: {
        const bool angled = (MeshRecord_LabelFlags(r_) & 1) != 0;
        for (unsigned i = 0; i < n; ++i) {
          // The order matters: the length byte may be read once the four fixed bytes are known to
          // exist.
          if (p + 4 > size_ || p + 4 + r_[p + 1] > size_) return fail(MeshCheckError::LabelTruncated, p);
          // The label walker computes length - 1 for the text, which would wrap to 255 in a byte.
          if (angled && r_[p + 1] == 0) return fail(MeshCheckError::LabelLengthZero, p);
          p += 4 + r_[p + 1];
        }
        return {};
      }
      case MeshSection::LineLabels:
        for (unsigned i = 0; i < n; ++i) {
          if (p + 3 > size_ || p + 3 + r_[p + 2] > size_) return fail(MeshCheckError::LabelTruncated, p);
          // The offset has 16 bits, so a line label can name polylines in the first 64 KB of the
          // record. Its count byte and its points must all end within the shape section.
          const std::uint64_t line = Mesh_U16(r_ + p);
          if (line < shapes_begin || line >= shapes_end || line + 1 + 2u * r_[line] > shapes_end)
            return fail(MeshCheckError::LineLabelOffset, p);
          p += 3 + r_[p + 2];
        }
        return {};
    }
    return {};
  }

  const std::uint8_t* r_;
  std::uint64_t size_;
  MeshSection section_;
  std::uint64_t begin_ = 0, end_ = 0;
};

}  // namespace

MeshCheckResult MeshRecord_Check(const std::uint8_t* data, std::size_t size) {
  // The size tests come before each read: two bytes for the magic, then 96 for the header fields.
  if (size < kMeshEmptySize) return {MeshCheckError::TooShort};
  if (data[0] != 'K' || data[1] != 'V') return {MeshCheckError::BadMagic};
  if (size == kMeshEmptySize) return {};
  if (size < kMeshHeaderSize) return {MeshCheckError::HeaderTruncated};
  const std::uint64_t payload = MeshRecord_PayloadLength(data);
  // The sum is 64-bit, so a length near the 32-bit limit cannot wrap round to match a small size.
  if (kMeshHeaderSize + payload != size) return {MeshCheckError::LengthMismatch, MeshSection::Shapes, payload};
  const std::uint8_t kind = data[21] & 0xF0;
  if (kind == 0x10 || kind == 0x30) {
    const std::uint64_t start = static_cast<std::uint64_t>(Mesh_U16(data + 2)) + 64;
    const std::uint64_t end = MeshRecord_FrontOffset(data);
    // An empty picture is refused too: a value of 100 at byte 2 puts the start at 164, so the end
    // must be at least 165.
    if (start >= end || end > size) return {MeshCheckError::ImageOutside, MeshSection::Shapes, end};
  }
  // Shapes first: the line labels point into them.
  SectionChecker shapes(data, size, MeshSection::Shapes);
  // The range arguments are read for line labels alone, so zeros do here.
  MeshCheckResult result = shapes.run(0, 0);
  if (!result.ok()) return result;
  for (MeshSection s : {MeshSection::PointLabels, MeshSection::Icons, MeshSection::LineLabels}) {
    result = SectionChecker(data, size, s).run(shapes.begin(), shapes.end());
    if (!result.ok()) return result;
  }
  return {};
}

}  // namespace nav::viewer
