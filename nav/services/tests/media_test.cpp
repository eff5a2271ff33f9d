// IMedia on a temporary device with the silent sound output: statuses 1 and 2 reach the applet
// on the UI thread (this test's thread, which drains the ring after each wake), a stop ends the
// sound, a release mid-play leaves the playback thread nothing to report through, and sounds
// that are missing or not whole play nothing.
#include <thread>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/services/media.h"
#include "nav/services/tests/services_test_support.h"
#include "platform/api/kernel.h"
#include "platform/base/sync.h"
#include "platform/sound/tests/wav_builder.h"

namespace {

struct Seen {
  std::vector<std::uint32_t> statuses;
  std::vector<std::thread::id> threads;
  const MediaNotify* last = nullptr;
  MediaNotify record{};

  static void notify(void* data, const MediaNotify* record) {
    auto* self = static_cast<Seen*>(data);
    self->statuses.push_back(record->status);
    self->threads.push_back(std::this_thread::get_id());
    self->record = *record;
  }
};

class MediaTest : public navtest::ServicesTest {
 protected:
  void SetUp() override {
    make_env();
    ASSERT_EQ(IMedia_New(&shell_, env_->module, &media_), NAV_SUCCESS);
    IMedia_RegisterNotify(media_, Seen::notify, &seen_);
  }
  void TearDown() override {
    if (media_) media_->ops->Release(media_);
    navtest::ServicesTest::TearDown();
    EXPECT_EQ(shell_.refs, 1);
  }
  void set_sound(const std::vector<std::uint8_t>& image, std::uint32_t size) {
    data_ = {0, image.data(), size};
    IMedia_SetMediaParm(media_, MEDIA_PARM_DATA, reinterpret_cast<std::intptr_t>(&data_));
  }
  // Waits until `n` sounds have been handed to the platform's player.
  void wait_for_sounds(std::size_t n) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (events("sound").size() < n && std::chrono::steady_clock::now() < guard)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(events("sound").size(), n);
  }

  IMedia* media_ = nullptr;
  Seen seen_;
  MediaData data_{};
};

TEST_F(MediaTest, PlayReportsStartAndEndOnTheUiThread) {
  auto wav = platform::sound::test::make_wav(200);
  set_sound(wav, static_cast<std::uint32_t>(wav.size()));
  EXPECT_EQ(IMedia_Play(media_), 0);
  ASSERT_TRUE(pump_until([&] { return seen_.statuses.size() >= 2; }));
  EXPECT_EQ(seen_.statuses, (std::vector<std::uint32_t>{MEDIA_STATUS_STARTED, MEDIA_STATUS_ENDED}));
  for (auto id : seen_.threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(seen_.record.clsid, CLSID_MEDIA);
  EXPECT_EQ(seen_.record.media, media_);
  EXPECT_EQ(seen_.record.command, MEDIA_CMD_PLAY);
  auto sounds = events("sound");
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0]["duration_ms"], 200);
}

TEST_F(MediaTest, StopEndsTheSound) {
  auto wav = platform::sound::test::make_wav(60'000);
  set_sound(wav, static_cast<std::uint32_t>(wav.size()));
  IMedia_Play(media_);
  ASSERT_TRUE(pump_until([&] { return seen_.statuses.size() >= 1; }));
  wait_for_sounds(1);
  EXPECT_EQ(IMedia_Stop(media_), 0);
  ASSERT_TRUE(pump_until([&] { return seen_.statuses.size() >= 2; }));
  EXPECT_EQ(seen_.statuses, (std::vector<std::uint32_t>{MEDIA_STATUS_STARTED, MEDIA_STATUS_ENDED}));
}

TEST_F(MediaTest, ReleaseMidPlayEndsCleanly) {
  auto wav = platform::sound::test::make_wav(60'000);
  set_sound(wav, static_cast<std::uint32_t>(wav.size()));
  IMedia_Play(media_);
  wait_for_sounds(1);
  // The playback thread, kept here to see it end (the object closes its handle).
  auto playback = platform::lookup_handle(static_cast<MediaObject*>(media_)->player.thread);
  ASSERT_NE(playback, nullptr);
  media_->ops->Release(media_);
  media_ = nullptr;
  wav.assign(wav.size(), 0xEE);  // the caller's data may go at once
  // Both statuses still travel through the ring (the thread posts the last before it ends);
  // neither reaches the applet any more.
  const std::shared_ptr<platform::KernelObject> objects[] = {playback};
  ASSERT_EQ(platform::wait_for_objects(objects, false, 20'000), WAIT_OBJECT_0);
  EXPECT_GE(wakes(), 1);
  Env_DispatchEvents(env_);
  EXPECT_TRUE(seen_.statuses.empty());
}

TEST_F(MediaTest, VolumeIsKeptAndMissingOrPartSoundsPlayNothing) {
  std::intptr_t volume = 0;
  IMedia_GetMediaParm(media_, MEDIA_PARM_VOLUME, &volume);
  EXPECT_EQ(volume, 100);
  IMedia_SetMediaParm(media_, MEDIA_PARM_VOLUME, 40);
  IMedia_GetMediaParm(media_, MEDIA_PARM_VOLUME, &volume);
  EXPECT_EQ(volume, 40);

  EXPECT_EQ(IMedia_Play(media_), 0);  // no data
  auto wav = platform::sound::test::make_wav(100);
  set_sound(wav, static_cast<std::uint32_t>(wav.size() - 1));  // shorter than its RIFF header says
  EXPECT_EQ(IMedia_Play(media_), 0);
  EXPECT_EQ(static_cast<MediaObject*>(media_)->player.thread, nullptr) << "no playback thread was started";
  EXPECT_EQ(wakes(), 0);
}

TEST_F(MediaTest, ClassTableMakesTheObjects) {
  Media_RegisterClasses();
  for (std::uint32_t clsid : {CLSID_MEDIA, CLSID_SOUND, CLSID_TAPI}) {
    void* object = nullptr;
    ASSERT_EQ(Env_FindClass(clsid)(clsid, &shell_, env_->module, &object), NAV_SUCCESS);
    ASSERT_NE(object, nullptr);
    static_cast<IBase*>(object)->ops->Release(static_cast<IBase*>(object));
    EXPECT_EQ(Env_FindClass(clsid)(clsid, nullptr, env_->module, &object), NAV_EFAILED);
    EXPECT_EQ(object, nullptr);
  }
  Env_ClearClasses();
}

}  // namespace
