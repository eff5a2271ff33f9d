// The sound player on a temporary device: a silent output that lasts the sound's length on the
// fake clock, stops and replacements from other threads, refused images and flags, and a sound
// card that cannot be opened.
#include <gtest/gtest.h>

#include <thread>

#include "platform/api/sound.h"
#include "platform/device/journal.h"
#include "platform/sound/tests/wav_builder.h"
#include "platform/sound/wav.h"
#include "platform/testing/temp_device.h"

namespace platform::sound::test {
namespace {

constexpr DWORD kFlags = SND_MEMORY | SND_NODEFAULT;

LPCWSTR as_sound(const std::vector<std::uint8_t>& image) { return reinterpret_cast<LPCWSTR>(image.data()); }

TEST(Wav, ParsesFormatAndSamplesAndDuration) {
  auto image = make_wav(200, 8000, 2, 16);
  auto wav = parse_wav(image.data(), image.size());
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->format.channels, 2);
  EXPECT_EQ(wav->format.rate, 8000u);
  EXPECT_EQ(wav->format.bits, 16);
  EXPECT_EQ(wav->frames(), 1600u);
  EXPECT_EQ(wav->duration_ms(), 200u);
  EXPECT_EQ(wav->samples, image.data() + image.size() - 6400);
}

TEST(Wav, RefusesWhatIsNotPcmAndCutsAnOverlongDataChunk) {
  auto good = make_wav(100);
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  };
  const std::size_t fmt = 12 + 8 + 4 + 8;  // after RIFF header and the padded LIST chunk
  for (const Case& c : {Case{"riff", 0, 'X'}, Case{"wave", 8, 'X'}, Case{"format tag", fmt, 3},
                        Case{"channels", fmt + 2, 0}, Case{"bits", fmt + 14, 12}, Case{"align", fmt + 12, 7}}) {
    auto bad = good;
    bad[c.at] = c.value;
    EXPECT_FALSE(parse_wav(bad.data(), bad.size())) << c.name;
  }
  EXPECT_FALSE(parse_wav(good.data(), 30)) << "cut before the format";
  auto wav = parse_wav(good.data(), good.size() - 101);  // the data chunk claims more than there is
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->bytes, 1600u - 102);
}

class PlayerTest : public ::testing::Test {
 protected:
  std::vector<nlohmann::json> sounds() {
    std::vector<nlohmann::json> out;
    for (auto& r : read_journal(device_.device()))
      if (r.value("event", "") == "sound") out.push_back(r);
    return out;
  }
  platform::test::TempDevice device_;
  platform::test::FakeClockScope clock_;
};

TEST_F(PlayerTest, SilentSoundLastsItsLengthOnTheClock) {
  auto image = make_wav(200);
  std::atomic<bool> done{false};
  std::thread t([&] {
    EXPECT_TRUE(sndPlaySoundW(as_sound(image), kFlags));
    done = true;
  });
  clock_.wait_for_sleepers(1);
  clock_.clock().advance(199);
  clock_.wait_for_sleepers(1);
  EXPECT_FALSE(done);
  clock_.clock().advance(1);
  t.join();
  EXPECT_TRUE(done);
  auto records = sounds();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["output"], "null");
  EXPECT_EQ(records[0]["duration_ms"], 200);
}

TEST_F(PlayerTest, StopAndASecondSoundEndTheOneThatPlays) {
  auto image = make_wav(10'000);
  std::thread first([&] { EXPECT_TRUE(PlaySoundW(as_sound(image), nullptr, kFlags)); });
  clock_.wait_for_sleepers(1);
  EXPECT_FALSE(PlaySoundW(as_sound(image), nullptr, kFlags | SND_NOSTOP));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  std::thread second([&] { EXPECT_TRUE(PlaySoundW(as_sound(image), nullptr, kFlags)); });
  first.join();  // ended by the second, no time passed
  clock_.wait_for_sleepers(1);
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
  second.join();
  EXPECT_EQ(sounds().size(), 2u);
}

// A stop that its owner made before the thread reached the player (a null sound then found
// nothing to stop) ends the sound at the player's first look, with no time passed; one made
// while it plays ends it once the null sound brings a look.
TEST_F(PlayerTest, AStopThatCameFirstEndsTheSoundItsThreadStartsLater) {
  auto image = make_wav(10'000);
  std::atomic<unsigned> stops{1};
  EXPECT_TRUE(play_sound_until(as_sound(image), kFlags, [&] { return stops.load() != 0; }));
  stops = 0;
  std::thread t([&] { EXPECT_TRUE(play_sound_until(as_sound(image), kFlags, [&] { return stops.load() != 0; })); });
  clock_.wait_for_sleepers(1);
  ++stops;
  EXPECT_TRUE(sndPlaySoundW(nullptr, 0));
  t.join();  // no time passed
  EXPECT_EQ(sounds().size(), 2u);
}

TEST_F(PlayerTest, RefusesFlagsImagesAndAMissingSoundCard) {
  auto image = make_wav(50);
  EXPECT_FALSE(sndPlaySoundW(as_sound(image), SND_ASYNC | SND_MEMORY));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(sndPlaySoundW(u"\\Windows\\alarm.wav", 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  auto bad = image;
  bad[0] = 'X';
  EXPECT_FALSE(sndPlaySoundW(as_sound(bad), kFlags));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);

  ASSERT_TRUE(device_.device().update_setting("sound", "output", "alsa"));
  ASSERT_TRUE(device_.device().update_setting("sound", "alsa_device", "no_such_card_here"));
  EXPECT_FALSE(sndPlaySoundW(as_sound(image), kFlags));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_TRUE(sounds().empty());
}

}  // namespace
}  // namespace platform::sound::test
