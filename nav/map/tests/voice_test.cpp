// The voice prompt queue and the vibration alert on a temporary device: the prompts of the
// built-in "guidance.bar" play through the environment's IMedia on the silent sound output,
// timed by the fake clock (a prompt lasts as long as its tone pattern), and the vibrator is
// the device's notification LED, both seen in the device's journal. The shell's timers run
// from the host window's messages.
#include <chrono>
#include <string>
#include <thread>

#include "nav/applet/core/tests/core_fixture.h"
#include "nav/map/map.h"
#include "nav/host/packages.h"
#include "nav/map/session.h"
#include "nav/package/package.h"
#include "nav/services/media.h"
#include "nav/shell/shell.h"
#include "platform/base/clock.h"
#include "platform/device/journal.h"

namespace {

template <int K>
void idle_timer(void*) {}
constexpr EnvTimerFn kIdle[] = {idle_timer<0>, idle_timer<1>, idle_timer<2>, idle_timer<3>,
                                idle_timer<4>, idle_timer<5>, idle_timer<6>, idle_timer<7>};

class VoiceTest : public coretest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    start();
    if (HasFatalFailure()) return;
    ASSERT_NE(app_->map, nullptr);
    Voice_ResetQueue(app_);
    app_->settings[3] = 3;  // voice at full volume
    app_->settings[4] = 1;  // vibration on
    sounds_ = events("sound").size();
    {
      std::lock_guard g(platform::hub().mutex);
      sleepers_ = platform::hub().sleepers;
    }
  }
  void TearDown() override {
    if (app_ && app_->map) Voice_Stop(app_);
    if (app_ && app_->shell)
      for (EnvTimerFn f : kIdle) IShell_CancelTimer(app_->shell, f, nullptr);
    CoreTest::TearDown();
  }

  std::int64_t now() { return fake_.clock().tick_ms(); }
  VoiceState& voice() { return app_->map->voice; }
  std::size_t waiting() { return (voice().queueWrite + 40 - voice().queueRead) % 40; }
  std::vector<nlohmann::json> events(const std::string& name) {
    std::vector<nlohmann::json> out;
    for (auto& record : platform::read_journal(device_.device()))
      if (record.value("event", "") == name) out.push_back(record);
    return out;
  }
  // The vibrator's switchings so far: 1 on, 0 off.
  std::vector<int> leds() {
    std::vector<int> out;
    for (auto& r : events("led")) out.push_back(r["on"].get<bool>() ? 1 : 0);
    return out;
  }
  // Runs the ring and the window messages until `done` holds (false after 20 s of real time).
  template <class Done>
  bool pump_until(Done done) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      Env_DispatchEvents(env_);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      if (done()) return true;
      if (std::chrono::steady_clock::now() > guard) return false;
      std::this_thread::yield();
    }
  }

  struct Played {
    int prompt;
    std::int64_t start, end = -1;
    std::uint32_t ms;
  };
  // Moves the fake clock on by `ms` in 5 ms steps. A prompt that starts is held (in real time)
  // until the sound output waits on it, so that its length counts from its start; when its
  // length has passed, its end is waited for before the clock moves on.
  void run(std::int64_t ms) {
    const std::int64_t until = now() + ms;
    while (now() < until) {
      {
        std::lock_guard g(platform::hub().mutex);
        sleepers_ = platform::hub().sleepers;
      }
      fake_.clock().advance(5);
      ASSERT_TRUE(pump_until([] { return true; }));
      if (voice().playing && (played_.empty() || played_.back().end >= 0)) {
        const std::size_t n = ++sounds_;
        ASSERT_TRUE(pump_until([&] { return events("sound").size() >= n; }));
        fake_.wait_for_sleepers(sleepers_ + 1);
        played_.push_back({static_cast<int>(voice().queue[voice().queueRead]), now(), -1,
                           events("sound").back()["duration_ms"].get<std::uint32_t>()});
      }
      if (!played_.empty() && played_.back().end < 0 && now() >= played_.back().start + played_.back().ms) {
        const std::uint32_t read = voice().queueRead;
        ASSERT_TRUE(pump_until([&] { return voice().queueRead != read || !voice().playing; }))
            << "prompt " << played_.back().prompt << " from " << played_.back().start << " for " << played_.back().ms
            << " ms, now " << now() << ", sleepers " << sleepers_;
        played_.back().end = now();
      }
    }
  }
  std::vector<int> prompts() {
    std::vector<int> out;
    for (const Played& p : played_) out.push_back(p.prompt);
    return out;
  }
  // Takes the shell's free timer slots. -> how many.
  int fill_timer_slots() {
    int n = 0;
    for (EnvTimerFn f : kIdle) n += IShell_SetTimer(app_->shell, 600000, f, nullptr) == 0 ? 1 : 0;
    return n;
  }

  std::vector<Played> played_;
  std::size_t sounds_ = 0;  // sounds handed to the output so far
  int sleepers_ = 0;
};

TEST_F(VoiceTest, PromptsPlayInOrderTheFirstTwoSecondsAfterItIsQueued) {
  const std::int64_t queued = now();
  for (int p : {1100, 2200, 4004}) Voice_Play(app_, p);
  EXPECT_EQ(voice().volume, 100);
  run(5000);
  ASSERT_EQ(prompts(), (std::vector<int>{1100, 2200, 4004}));
  EXPECT_EQ(played_[0].start - queued, 2000);
  for (std::size_t i = 0; i < played_.size(); ++i) {
    SCOPED_TRACE(played_[i].prompt);
    EXPECT_GT(played_[i].ms, 0u);
    EXPECT_EQ(played_[i].end - played_[i].start, played_[i].ms);
    if (i > 0) {
      EXPECT_GT(played_[i].start, played_[i - 1].end);
      EXPECT_LE(played_[i].start - played_[i - 1].end, 100);
    }
  }
  EXPECT_EQ(waiting(), 0u);
  EXPECT_EQ(voice().player, nullptr);  // released by the poll after the last end
  // The tone patterns tell the prompts apart by their lengths.
  EXPECT_NE(played_[0].ms, played_[1].ms);
  EXPECT_NE(played_[1].ms, played_[2].ms);
}

TEST_F(VoiceTest, VolumeFollowsTheVoiceSettingAndVoiceOffQueuesNothing) {
  const struct {
    std::uint8_t setting;
    int volume;
    std::size_t waiting;
  } cases[] = {{1, 33, 1}, {2, 66, 2}, {3, 100, 3}, {0, 100, 3}, {4, 100, 3}};
  for (const auto& c : cases) {
    app_->settings[3] = c.setting;
    Voice_Play(app_, 1100);
    EXPECT_EQ(voice().volume, c.volume) << int(c.setting);
    EXPECT_EQ(waiting(), c.waiting) << int(c.setting);
  }
}

TEST_F(VoiceTest, APromptWithoutEntryEmptiesTheQueue) {
  for (int p : {1100, 9999, 2200}) Voice_Play(app_, p);
  run(4000);
  EXPECT_EQ(prompts(), std::vector<int>{1100});
  EXPECT_EQ(waiting(), 0u);
  EXPECT_EQ(voice().promptData, nullptr);
  // The next prompt starts a burst of its own.
  Voice_Play(app_, 4004);
  run(2500);
  EXPECT_EQ(prompts(), (std::vector<int>{1100, 4004}));
}

// Another "guidance.bar" in place of the built-in one (as a skin or a data-folder package may
// bring): a prompt whose header is longer than its entry, or whose sound is no RIFF WAVE, fails as
// a missing one does (the queue is emptied); its good prompt plays.
TEST_F(VoiceTest, ABadPromptOfAnotherGuidancePackageEmptiesTheQueue) {
  EnvSettings builtins{};
  Host_FillBuiltInPackages(&builtins);
  std::vector<std::uint8_t> good;
  for (std::uint32_t i = 0; i < builtins.package_count; ++i)
    if (std::string(builtins.packages[i].name) == "guidance.bar") {
      nav::package::Reader reader(nav::package::Bytes(builtins.packages[i].image, builtins.packages[i].size));
      while (auto entry = reader.next())
        if (nav::package::name_key(entry->header.name) == nav::package::name_key("1100.IMG"))
          good.assign(entry->data.begin(), entry->data.end());
    }
  ASSERT_FALSE(good.empty());
  nav::package::Writer package;
  package.add("1100.IMG", good);
  package.add("2200.IMG", std::vector<std::uint8_t>{40, 0, 'a', 'u', 'd', 'i', 'o', '/', 'w', 'a', 'v', 0, 'R', 'I', 'F', 'F'});
  const auto header = nav::package::media_header("audio/wav");
  std::vector<std::uint8_t> notWave(header.begin(), header.end());
  notWave.insert(notWave.end(), {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
  package.add("4004.IMG", notWave);
  Voice_Stop(app_);
  stop();
  use_package("guidance.bar", package.finish());
  SetUp();
  ASSERT_FALSE(HasFatalFailure());
  for (int bad : {2200, 4004}) {
    SCOPED_TRACE(bad);
    for (int p : {bad, 1100}) Voice_Play(app_, p);
    run(2500);
    EXPECT_TRUE(prompts().empty());
    EXPECT_EQ(waiting(), 0u);
    EXPECT_EQ(voice().player, nullptr);
    EXPECT_EQ(voice().promptData, nullptr);
  }
  Voice_Play(app_, 1100);
  run(2500);
  EXPECT_EQ(prompts(), std::vector<int>{1100});
}

TEST_F(VoiceTest, AFullQueueKeepsThirtyNineAndPlaysThem) {
  std::vector<int> queued;
  for (int i = 0; i < 45; ++i) {
    const int p = 4501 + i % 13;
    Voice_Play(app_, p);
    if (i < 39) queued.push_back(p);
  }
  EXPECT_EQ(waiting(), 39u);
  EXPECT_EQ(Voice_Enqueue(app_, 1100), 0);
  run(2000 + 39 * 500);
  EXPECT_EQ(prompts(), queued);
}

TEST_F(VoiceTest, StopEndsThePromptReleasesThePlayerAndCancelsBothTimers) {
  for (int p : {1100, 2200}) Voice_Play(app_, p);
  run(2010);
  ASSERT_EQ(prompts(), std::vector<int>{1100});
  ASSERT_NE(voice().player, nullptr);
  Guide_PlayAlert(app_, 0);
  EXPECT_EQ(leds(), (std::vector<int>{1}));
  Voice_Stop(app_);
  EXPECT_EQ(voice().player, nullptr);
  EXPECT_EQ(voice().promptData, nullptr);
  EXPECT_EQ(voice().vibrator, nullptr);
  EXPECT_EQ(waiting(), 0u);
  EXPECT_EQ(leds(), (std::vector<int>{1, 0}));
  // Both timers are gone: all eight slots are free again, and nothing plays or switches later.
  EXPECT_EQ(fill_timer_slots(), 8);
  for (EnvTimerFn f : kIdle) IShell_CancelTimer(app_->shell, f, nullptr);
  played_.back().end = now();
  run(3000);
  EXPECT_EQ(prompts(), std::vector<int>{1100});
  EXPECT_EQ(leds(), (std::vector<int>{1, 0}));
}

TEST_F(VoiceTest, ARefusedPollTimerEmptiesTheQueueAndTheNextPromptPlays) {
  ASSERT_EQ(fill_timer_slots(), 8);
  Voice_Play(app_, 1100);
  EXPECT_EQ(waiting(), 0u);  // not left queued without its timer
  Voice_Play(app_, 2200);
  EXPECT_EQ(waiting(), 0u);
  IShell_CancelTimer(app_->shell, kIdle[7], nullptr);
  Voice_Play(app_, 4004);
  EXPECT_EQ(waiting(), 1u);
  run(2500);
  EXPECT_EQ(prompts(), std::vector<int>{4004});
}

TEST_F(VoiceTest, TheAlertVibratesForASecondWhereTheSettingsAllow) {
  const struct {
    const char* name;
    std::uint8_t viblat;
    int onlyWhileGuiding, guiding;
    std::vector<int> leds;
  } cases[] = {
      {"on", 1, 0, 0, {1, 0}},
      {"off", 0, 0, 0, {}},
      {"only while guiding, not guiding", 1, 1, 0, {}},
      {"only while guiding, guiding", 1, 1, 1, {1, 0}},
      {"walking routes only, no walking route", 2, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = leds().size();
    app_->settings[4] = c.viblat;
    app_->map->guidance.state = static_cast<std::int8_t>(c.guiding);
    Guide_PlayAlert(app_, c.onlyWhileGuiding);
    run(990);
    EXPECT_EQ(leds().size() - before, c.leds.empty() ? 0u : 1u);
    run(20);
    const auto all = leds();
    EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before), all.end()), c.leds);
    EXPECT_EQ(voice().vibrator, nullptr);
  }
  app_->map->guidance.state = 0;
}

TEST_F(VoiceTest, TwoAlertsShareOneVibratorAndARefusedTimerStopsItAtOnce) {
  Guide_PlayAlert(app_, 0);
  ISound* first = voice().vibrator;
  run(500);
  Guide_PlayAlert(app_, 0);
  EXPECT_EQ(voice().vibrator, first);
  run(490);
  EXPECT_EQ(leds(), (std::vector<int>{1, 1}));
  run(20);  // the first alert's timer ends both
  EXPECT_EQ(leds(), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(voice().vibrator, nullptr);

  ASSERT_EQ(fill_timer_slots(), 8);
  Guide_PlayAlert(app_, 0);
  EXPECT_EQ(leds(), (std::vector<int>{1, 1, 0, 1, 0}));
  EXPECT_EQ(voice().vibrator, nullptr);
}

TEST_F(VoiceTest, TheMediaHelperMakesPlayersOnlyForAWaveInMemory) {
  static const std::uint8_t kWave[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  static const std::uint8_t kOther[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
  static const std::uint8_t kCut[] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E'};  // longer than its data
  const MediaData wave{1, kWave, sizeof kWave}, other{1, kOther, sizeof kOther}, empty{1, nullptr, 0},
      cut{1, kCut, sizeof kCut};
  IMedia* media = reinterpret_cast<IMedia*>(1);
  EXPECT_EQ(AEEMediaUtil(app_->shell, &wave, nullptr), NAV_EMISSINGARG);
  EXPECT_EQ(AEEMediaUtil(app_->shell, nullptr, &media), NAV_EMISSINGARG);
  EXPECT_EQ(media, nullptr);
  EXPECT_EQ(AEEMediaUtil(app_->shell, &empty, &media), NAV_EMISSINGARG);
  EXPECT_EQ(AEEMediaUtil(app_->shell, &other, &media), 2306);
  EXPECT_EQ(AEEMediaUtil(app_->shell, &cut, &media), 2306);
  EXPECT_EQ(media, nullptr);
  ASSERT_EQ(AEEMediaUtil(app_->shell, &wave, &media), NAV_SUCCESS);
  ASSERT_NE(media, nullptr);
  media->ops->Release(media);
}

}  // namespace
