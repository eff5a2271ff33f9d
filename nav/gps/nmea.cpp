#include "nav/gps/nmea.h"

#include <cstring>

namespace nav::gps {

namespace {

// One field of a sentence and what ended it: ',', '*' or the end of the line (0).
struct Field {
  std::string_view text;
  char end = 0;
};

class FieldReader {
 public:
  explicit FieldReader(std::string_view line) : line_(line) {}
  bool next(Field& f) {
    if (done_) return false;
    const auto stop = line_.find_first_of(",*", pos_);
    if (stop == std::string_view::npos) {
      f = {line_.substr(pos_), 0};
      done_ = true;
    } else {
      f = {line_.substr(pos_, stop - pos_), line_[stop]};
      pos_ = stop + 1;
    }
    return true;
  }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading decimal digits as a number (what the receiver's integer fields hold); an empty field
// is "not given". Digits beyond nine cannot be a table value and stop the number.
std::int32_t table_value(std::string_view text) {
  if (text.empty()) return kNotGiven;
  std::int32_t v = 0;
  for (std::size_t i = 0; i < text.size() && i < 9 && is_digit(text[i]); ++i) v = v * 10 + (text[i] - '0');
  return v;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void SatelliteTable::clear() {
  std::memset(this, 0xFF, sizeof *this);
  count = 0;
}

std::int32_t coordinate_to_mas(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return kNoCoordinate;
  std::string_view degrees_text, minutes_text = text;
  if (dot >= 3) {
    degrees_text = text.substr(0, dot - 2);
    minutes_text = text.substr(dot - 2);
  }
  // Degrees: the leading digits; a receiver sends no sign (the hemisphere field gives it).
  std::int64_t degrees = 0;
  for (char c : degrees_text) {
    if (!is_digit(c)) break;
    degrees = degrees * 10 + (c - '0');
    if (degrees >= 360) return kNoCoordinate;
  }
  // Minutes as an exact decimal, so that the truncation does not depend on binary rounding.
  std::int64_t whole = 0;
  std::size_t i = 0;
  for (; i < minutes_text.size() && is_digit(minutes_text[i]); ++i) {
    whole = whole * 10 + (minutes_text[i] - '0');
    if (whole > 1'000'000) return kNoCoordinate;
  }
  std::int64_t fraction = 0, scale = 1;
  if (i < minutes_text.size() && minutes_text[i] == '.') {
    for (++i; i < minutes_text.size() && is_digit(minutes_text[i]) && scale < 1'000'000'000; ++i) {
      fraction = fraction * 10 + (minutes_text[i] - '0');
      scale *= 10;
    }
  }
  const std::int64_t mas = degrees * 3'600'000 + whole * 60'000 + fraction * 60'000 / scale;
  if (mas >= kNoCoordinate) return kNoCoordinate;
  return static_cast<std::int32_t>(mas);
}

bool checksum_matches(std::string_view line) {
  if (line.empty() || line[0] != '$') return false;
  const auto star = line.find('*');
  if (star == std::string_view::npos) return false;
  unsigned sum = 0;
  for (std::size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
  unsigned given = 0;
  std::size_t digits = 0;
  for (std::size_t i = star + 1; i < line.size(); ++i) {
    const int d = hex_digit(line[i]);
    if (d < 0) break;
    given = given * 16 + static_cast<unsigned>(d);
    if (given > 0xFF) return false;
    ++digits;
  }
  return digits > 0 && given == sum;
}

SentenceKind sentence_kind(std::string_view line) {
  if (line.size() < 6 || line[0] != '$') return SentenceKind::Malformed;
  const auto type = line.substr(3, 3);
  if (type == "RMC") return SentenceKind::Rmc;
  if (type == "GSA") return SentenceKind::Gsa;
  if (type == "GSV") return SentenceKind::Gsv;
  return SentenceKind::Other;
}

RmcPosition decode_rmc(std::string_view line) {
  RmcPosition out;
  out.checksum_ok = checksum_matches(line);
  if (!out.checksum_ok) return out;
  // $--RMC, time, status, latitude, N/S, longitude, E/W, ...
  FieldReader fields(line);
  Field f[7];
  for (auto& field : f)
    if (!fields.next(field)) return out;
  if (f[2].text != "A") return out;
  out.latitude = coordinate_to_mas(f[3].text);
  out.longitude = coordinate_to_mas(f[5].text);
  // "None" stays none in every hemisphere.
  if (f[4].text == "S" && out.latitude != kNoCoordinate) out.latitude = -out.latitude;
  if (f[6].text == "W" && out.longitude != kNoCoordinate) out.longitude = -out.longitude;
  return out;
}

void decode_gsa(std::string_view line, SatelliteTable& table) {
  // $--GSA, selection mode, fix type, twelve PRNs used, PDOP, HDOP, VDOP*checksum
  std::int32_t values[1 + kMaxSatellites];
  for (auto& v : values) v = kNotGiven;
  FieldReader fields(line);
  Field f;
  bool more = fields.next(f) && f.end == ',';    // sentence name
  more = more && fields.next(f) && f.end == ',';  // selection mode
  for (auto& v : values) {
    if (!more || !fields.next(f)) break;
    v = table_value(f.text);
    more = f.end == ',';
  }
  table.fix_type = values[0];
  for (std::size_t i = 0; i < kMaxSatellites; ++i) table.used_prn[i] = values[1 + i];
}

void decode_gsv(std::string_view line, SatelliteTable& table) {
  // $--GSV, messages, message number, satellites in view, then up to four groups of PRN,
  // elevation, azimuth, SNR; a field that ends with "*" ends the groups.
  FieldReader fields(line);
  Field f;
  for (int skip = 0; skip < 4; ++skip)
    if (!fields.next(f) || f.end != ',') return;
  for (int group = 0; group < 4; ++group) {
    std::int32_t v[4];
    for (int k = 0; k < 4; ++k) {
      if (!fields.next(f)) return;
      v[k] = table_value(f.text);
      if (f.end != ',' && k < 3) return;  // the groups ended inside this one
    }
    if (table.count >= 0 && table.count < static_cast<std::int32_t>(kMaxSatellites)) {
      table.in_view[table.count] = {v[0], v[1], v[2], v[3]};
      if (v[0] != kNotGiven) ++table.count;
    }
    if (f.end != ',') return;
  }
}

NmeaStream::Outcome NmeaStream::feed(char byte) {
  if (byte != '\n') {
    if (line_.size() >= kMaxLine) {
      line_.clear();
      return {Outcome::Problem};
    }
    line_.push_back(byte);
    return {};
  }
  std::string line = std::move(line_);
  line_.clear();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return examine(line);
}

NmeaStream::Outcome NmeaStream::examine(std::string_view line) {
  switch (sentence_kind(line)) {
    case SentenceKind::Malformed:
      return {Outcome::Problem};
    case SentenceKind::Other:
      return {};
    case SentenceKind::Gsa:
      decode_gsa(line, working_);
      return {};
    case SentenceKind::Gsv:
      decode_gsv(line, working_);
      return {};
    case SentenceKind::Rmc:
      break;
  }
  const RmcPosition rmc = decode_rmc(line);
  Outcome out;
  if (rmc.checksum_ok) {
    out.kind = Outcome::Fix;
    out.longitude = rmc.longitude;
    out.latitude = rmc.latitude;
    out.table = working_;
  } else {
    out.kind = Outcome::Problem;
  }
  working_.clear();
  return out;
}

}  // namespace nav::gps
