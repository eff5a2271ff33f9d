// Sentences, checksums and coordinates; the stream's lines, problems and fixes.
#include "nav/gps/nmea.h"

#include <gtest/gtest.h>

#include <string>

using namespace nav::gps;

namespace {

std::string with_checksum(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail;
}

const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";

TEST(NmeaCoordinates, DegreesAndMinutesBecomeMillisecondsOfArc) {
  struct Case {
    const char* text;
    std::int32_t mas;
  } cases[] = {
      {"4807.038", 173'222'280},
      {"01131.000", 41'460'000},
      {"12102.5000", 121 * 3'600'000 + 150'000},
      {"07.5", 450'000},         // "." before position 3: all minutes
      {"0.0001", 6},             // 0.0001 minute = 6 ms, exactly
      {"4807.0381666", 173'222'289},  // truncated toward zero
      {"35959.999", 359 * 3'600'000 + 3'599'940},
      {"36000.000", kNoCoordinate},   // 360 degrees or more
      {"4807", kNoCoordinate},        // no "."
      {"", kNoCoordinate},
      {".", 0},
      {"99999999999.9", kNoCoordinate},  // no value that fits
  };
  for (const auto& c : cases) EXPECT_EQ(coordinate_to_mas(c.text), c.mas) << c.text;
}

TEST(NmeaChecksum, ExclusiveOrUpToTheStarAgainstTheHexAfterIt) {
  EXPECT_TRUE(checksum_matches(kRmc));
  EXPECT_TRUE(checksum_matches("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a"));
  EXPECT_FALSE(checksum_matches("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6B"));
  EXPECT_FALSE(checksum_matches("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"));
  EXPECT_FALSE(checksum_matches("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*"));
  EXPECT_FALSE(checksum_matches("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*16A"));
  EXPECT_FALSE(checksum_matches("GPRMC*00"));
}

TEST(NmeaRmc, PositionStatusAndHemispheres) {
  auto north_east = decode_rmc(kRmc);
  EXPECT_TRUE(north_east.checksum_ok);
  EXPECT_EQ(north_east.latitude, 173'222'280);
  EXPECT_EQ(north_east.longitude, 41'460'000);

  auto south_west = decode_rmc(with_checksum("GPRMC,123519,A,4807.038,S,01131.000,W,022.4,084.4,230394,003.1,W"));
  EXPECT_EQ(south_west.latitude, -173'222'280);
  EXPECT_EQ(south_west.longitude, -41'460'000);

  auto no_fix = decode_rmc(with_checksum("GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"));
  EXPECT_TRUE(no_fix.checksum_ok);
  EXPECT_EQ(no_fix.latitude, kNoCoordinate);
  EXPECT_EQ(no_fix.longitude, kNoCoordinate);

  // A coordinate with no value stays "none" in the southern and western hemispheres.
  auto half = decode_rmc(with_checksum("GPRMC,123519,A,36000.000,S,,W,,,,,"));
  EXPECT_EQ(half.latitude, kNoCoordinate);
  EXPECT_EQ(half.longitude, kNoCoordinate);

  EXPECT_FALSE(decode_rmc("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00").checksum_ok);
  EXPECT_EQ(decode_rmc(with_checksum("GPRMC,1,A")).latitude, kNoCoordinate);  // fields missing
}

TEST(NmeaSentences, KindFromTheTypeAfterTheTalker) {
  EXPECT_EQ(sentence_kind("$GPRMC,"), SentenceKind::Rmc);
  EXPECT_EQ(sentence_kind("$GNGSA"), SentenceKind::Gsa);
  EXPECT_EQ(sentence_kind("$GLGSV,1"), SentenceKind::Gsv);
  EXPECT_EQ(sentence_kind("$GPGGA,1"), SentenceKind::Other);
  EXPECT_EQ(sentence_kind("$GPRM"), SentenceKind::Malformed);  // shorter than 6
  EXPECT_EQ(sentence_kind("GPRMC,1"), SentenceKind::Malformed);
}

TEST(NmeaSatellites, GsaFillsFixTypeAndUsedPrns) {
  SatelliteTable t;
  t.clear();
  decode_gsa(with_checksum("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"), t);
  EXPECT_EQ(t.fix_type, 3);
  const std::array<std::int32_t, 12> used{4, 5, -1, 9, 12, -1, -1, 24, -1, -1, -1, -1};
  EXPECT_EQ(t.used_prn, used);
  // A short sentence leaves the rest "not given".
  decode_gsa("$GPGSA,A,2,07*00", t);
  EXPECT_EQ(t.fix_type, 2);
  EXPECT_EQ(t.used_prn[0], 7);
  EXPECT_EQ(t.used_prn[1], -1);
}

TEST(NmeaSatellites, GsvGroupsAccumulateUpToTwelve) {
  SatelliteTable t;
  t.clear();
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.fix_type, -1);
  decode_gsv(with_checksum("GPGSV,2,1,08,04,40,083,46,05,17,308,41,09,52,100,44,12,10,160,38"), t);
  decode_gsv(with_checksum("GPGSV,2,2,08,24,67,231,45,25,05,030,00,29,22,280,35,30,,,"), t);
  ASSERT_EQ(t.count, 8);
  EXPECT_EQ(t.in_view[0].prn, 4);
  EXPECT_EQ(t.in_view[0].elevation, 40);
  EXPECT_EQ(t.in_view[0].azimuth, 83);
  EXPECT_EQ(t.in_view[0].snr, 46);
  EXPECT_EQ(t.in_view[7].prn, 30);
  EXPECT_EQ(t.in_view[7].elevation, -1);  // empty fields are "not given"
  EXPECT_EQ(t.in_view[7].snr, -1);

  // A group without a PRN is not counted; a group cut short by "*" ends the sentence.
  decode_gsv(with_checksum("GPGSV,1,1,02,,10,10,10,31,20"), t);
  EXPECT_EQ(t.count, 8);

  for (int m = 0; m < 3; ++m) decode_gsv(with_checksum("GPGSV,3,1,12,01,1,1,1,02,2,2,2,03,3,3,3,04,4,4,4"), t);
  EXPECT_EQ(t.count, 12);  // fourteen and more: the table holds twelve
  EXPECT_EQ(t.in_view[11].prn, 4);
}

TEST(NmeaStream, LinesProblemsAndFixes) {
  auto feed = [](NmeaStream& s, const std::string& bytes, int& problems) {
    NmeaStream::Outcome last;
    for (char c : bytes) {
      auto o = s.feed(c);
      if (o.kind == NmeaStream::Outcome::Problem) ++problems;
      if (o.kind != NmeaStream::Outcome::Nothing) last = o;
    }
    return last;
  };
  NmeaStream s;
  int problems = 0;
  feed(s, with_checksum("GPGSV,1,1,02,04,40,083,46,05,17,308,41") + "\r\n", problems);
  auto fix = feed(s, kRmc + "\r\n", problems);
  EXPECT_EQ(problems, 0);
  ASSERT_EQ(fix.kind, NmeaStream::Outcome::Fix);
  EXPECT_EQ(fix.latitude, 173'222'280);
  EXPECT_EQ(fix.table.count, 2);
  EXPECT_EQ(s.working().count, 0);  // every RMC starts a new table

  // Without a carriage return the line is the same.
  fix = feed(s, kRmc + "\n", problems);
  EXPECT_EQ(fix.kind, NmeaStream::Outcome::Fix);

  // A bad RMC checksum is a problem and also clears the working table.
  feed(s, with_checksum("GPGSV,1,1,01,04,40,083,46") + "\r\n", problems);
  feed(s, "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00\r\n", problems);
  EXPECT_EQ(problems, 1);
  EXPECT_EQ(s.working().count, 0);

  // Short and unmarked lines are problems; other sentences are not.
  feed(s, "$GP\r\nhello world\r\n" + with_checksum("GPGGA,1") + "\r\n", problems);
  EXPECT_EQ(problems, 3);

  // 1024 bytes are kept; the 1025th throws the line away (one problem), and what follows up
  // to the line feed is a line of its own.
  problems = 0;
  feed(s, "$GPTXT," + std::string(1017, 'x') + "\n", problems);
  EXPECT_EQ(problems, 0);
  feed(s, "$GPTXT," + std::string(1993, 'x') + "\r\n", problems);
  EXPECT_EQ(problems, 2);
  fix = feed(s, kRmc + "\r\n", problems);
  EXPECT_EQ(fix.kind, NmeaStream::Outcome::Fix);
}

}  // namespace
