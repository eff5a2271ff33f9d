// NMEA 0183 sentences from a GPS receiver: RMC (position), GSA (fix type and satellites used)
// and GSV (satellites in view), their checksums, and coordinates in milliseconds of arc.
// Nothing here does I/O: NmeaStream takes the receiver's bytes one at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nav::gps {

// A coordinate or table value that the receiver did not give.
constexpr std::int32_t kNoCoordinate = 0x7FFFFFFF;
constexpr std::int32_t kNotGiven = -1;
constexpr std::size_t kMaxSatellites = 12;
// Longest line kept; a longer one is thrown away.
constexpr std::size_t kMaxLine = 1024;

struct SatelliteInView {
  std::int32_t prn;
  std::int32_t elevation;  // degrees
  std::int32_t azimuth;    // degrees
  std::int32_t snr;        // signal-to-noise ratio, dB
};

// The satellite table (read by the host's status dialog by offset).
struct SatelliteTable {
  std::int32_t fix_type;  // from GSA: 1 none, 2 2D, 3 3D
  std::array<std::int32_t, kMaxSatellites> used_prn;  // from GSA
  std::int32_t count;  // entries below, 0 to 12
  std::array<SatelliteInView, kMaxSatellites> in_view;  // from GSV

  // All values -1, no entries.
  void clear();
};
static_assert(sizeof(SatelliteTable) == 248);
static_assert(offsetof(SatelliteTable, count) == 52 && offsetof(SatelliteTable, in_view) == 56);

// "4807.038" (degrees, two digits of whole minutes, the fraction of the minutes) to
// milliseconds of arc, truncated toward zero; kNoCoordinate without a ".", for 360 degrees or
// more, or for text that gives no value that fits.
std::int32_t coordinate_to_mas(std::string_view text);

// The exclusive-or of the characters after "$" up to the first "*" equals the hexadecimal
// number after the "*". A sentence without "*" or number has no valid checksum.
bool checksum_matches(std::string_view line);

enum class SentenceKind { Malformed, Other, Rmc, Gsa, Gsv };
// Malformed: shorter than 6 characters or not starting with "$". The type is the three letters
// after "$" and the two-letter talker id.
SentenceKind sentence_kind(std::string_view line);

struct RmcPosition {
  bool checksum_ok = false;
  // Both kNoCoordinate when the receiver reports no fix (status other than "A").
  std::int32_t longitude = kNoCoordinate;
  std::int32_t latitude = kNoCoordinate;
};
RmcPosition decode_rmc(std::string_view line);
// Into the working table; the checksum is not looked at.
void decode_gsa(std::string_view line, SatelliteTable& table);
void decode_gsv(std::string_view line, SatelliteTable& table);

// The receiver's byte stream: lines assembled, sentences decoded into a working satellite
// table that GSA and GSV fill and every RMC clears.
class NmeaStream {
 public:
  struct Outcome {
    enum Kind { Nothing, Problem, Fix } kind = Nothing;
    // With Fix: the position (kNoCoordinate when the receiver has none) and the satellite
    // table gathered since the previous RMC.
    std::int32_t longitude = kNoCoordinate;
    std::int32_t latitude = kNoCoordinate;
    SatelliteTable table{};
  };

  NmeaStream() { working_.clear(); }
  Outcome feed(char byte);
  void clear_working() { working_.clear(); }
  const SatelliteTable& working() const { return working_; }

 private:
  Outcome examine(std::string_view line);

  std::string line_;
  SatelliteTable working_;
};

}  // namespace nav::gps
