// The event ring and its drain: capacity, order across the wrap, cancels, callback records met
// during a transfer, and the prefix keys.
#include <vector>

#include "nav/env/tests/env_test_support.h"

using namespace envtest;

namespace {

// Shared by every test in the process, so SetUp has to empty it; its order is the order in which
// entries ran.
std::vector<int> ran;
// The number travels in the pointer value itself, so no storage has to outlive the queued entry.
void note(void* argument) { ran.push_back(static_cast<int>(reinterpret_cast<std::uintptr_t>(argument))); }
void* arg(int n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(n)); }

class Ring : public EnvTest {
 protected:
  void SetUp() override {
    ran.clear();
    EnvTest::SetUp();
  }
  // Leaves cancel and cancel_data null, which is how a post knows to fill them in. The record is
  // posted by address, so a test keeps its copy in scope until it has run, been cancelled or been
  // discarded.
  EnvCallback record(int n) {
    EnvCallback r{};
    r.notify = note;
    r.notify_data = arg(n);
    return r;
  }
};

// Functions, events and callback records share the one capacity: once 256 functions are queued,
// each of the three kinds of post answers 0. The refused posts must not disturb what is queued, so
// the drain still runs 0 to 255 in order.
TEST_F(Ring, HoldsExactly256EntriesAndRefusesTheNext) {
  for (int i = 0; i < 256; ++i) ASSERT_EQ(Env_PostFunction(env_, note, arg(i)), 1) << i;
  EXPECT_EQ(Env_PostFunction(env_, note, arg(256)), 0);
  EXPECT_EQ(Env_PostEvent(env_, 0, EVT_KEY, KEY_1, 0), 0);
  EnvCallback r = record(1);
  EXPECT_EQ(Env_PostCallback(env_, &r), 0);
  EXPECT_EQ(r.cancel, nullptr) << "a refused record is left as it was";
  Env_DispatchEvents(env_);
  ASSERT_EQ(ran.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ran[i], i);
}

// The return value tells whether the event was queued, not whether the host was woken. No drain
// happens here, so all 257 posts share a single wake.
TEST_F(Ring, PostAndWakeReportsAFullRingAsAFailure) {
  for (int i = 0; i < 256; ++i) ASSERT_EQ(Env_PostEventAndWake(env_, 0, EVT_KEY, KEY_1, 0), 1);
  EXPECT_EQ(Env_PostEventAndWake(env_, 0, EVT_KEY, KEY_2, 0), 0);
  EXPECT_EQ(rec_.wakes, 1) << "the host is woken either way, once until it drains";
  // A code other than the wake is not merged with the outstanding wake; it reaches the host at
  // once.
  EXPECT_EQ(Env_Notify(env_, HOSTNOTIFY_CLOSE, 0, 0), 1);
  EXPECT_EQ(rec_.other_codes, (std::vector<std::uint32_t>{HOSTNOTIFY_CLOSE}));
}

TEST_F(Ring, DeliversOldestFirstAcrossTheWrap) {
  // Leave the positions at slot 250, then post 12 entries: slots 250..255 and 0..5.
  for (int i = 0; i < 250; ++i) Env_PostFunction(env_, note, arg(-1));
  Env_DispatchEvents(env_);
  ran.clear();
  EXPECT_EQ(env_->ring.read_position(), 250);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(Env_PostFunction(env_, note, arg(i)), 1);
  // 250 + 12 = 262, and 262 - 256 = 6, the slot after the last one used.
  EXPECT_EQ(env_->ring.write_position(), 6);
  Env_DispatchEvents(env_);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // A full ring after the wrap still takes 256.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(Env_PostFunction(env_, note, arg(i)), 1);
  // The drain left both positions at 6 and 256 posts bring the write position round to 6 again, so
  // equal positions alone cannot tell a full ring from an empty one.
  EXPECT_EQ(Env_PostFunction(env_, note, arg(0)), 0);
}

// The 255 drained fillers use up slots 0 to 254, which puts the press in the last slot and its
// release in the first. A drain that went by slot number would deliver the release before the
// press.
TEST_F(Ring, KeyPressAndReleaseKeepTheirOrderAcrossTheWrap) {
  for (int i = 0; i < 255; ++i) Env_PostFunction(env_, note, arg(0));
  Env_DispatchEvents(env_);
  key(EVT_KEY, KEY_5);          // slot 255
  key(EVT_KEY_RELEASE, KEY_5);  // slot 0
  Env_DispatchEvents(env_);
  EXPECT_EQ(rec_.events, (std::vector<Delivered>{{EVT_KEY, KEY_5, 0}, {EVT_KEY_RELEASE, KEY_5, 0}}));
}

// Each step posts its successor while the drain is running, so the drain must go on until the ring
// is empty instead of stopping at the entries it found at the start.
TEST_F(Ring, EntriesPostedByCallbacksArriveInTheSameDrain) {
  struct Chain {
    static void step(void* a) {
      int n = static_cast<int>(reinterpret_cast<std::uintptr_t>(a));
      ran.push_back(n);
      if (n < 3) Env_PostFunction(Env_Current(), step, arg(n + 1));
    }
  };
  Env_PostFunction(env_, Chain::step, arg(0));
  Env_DispatchEvents(env_);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

// A post fills in both cancel fields, and a successful cancel nulls them, after which the record
// can be posted again. The single 7 shows that the cancelled entry did not stay behind. Since a
// record that has run keeps its fields, a non-null cancel does not prove that it is still queued.
TEST_F(Ring, CallbackResumedCancelledAndResumedRunsOnce) {
  EnvCallback r = record(7);
  ASSERT_EQ(Env_PostCallback(env_, &r), 1);
  EXPECT_EQ(r.cancel, Env_CancelCallback);
  EXPECT_EQ(r.cancel_data, env_);
  r.cancel(&r);
  EXPECT_EQ(r.cancel, nullptr);
  EXPECT_EQ(r.cancel_data, nullptr);
  ASSERT_EQ(Env_PostCallback(env_, &r), 1);
  Env_DispatchEvents(env_);
  EXPECT_EQ(ran, (std::vector<int>{7}));
  EXPECT_EQ(r.cancel, Env_CancelCallback) << "a run record keeps its cancel fields";
  // Cancelling a record that is not queued leaves it as it is.
  Env_CancelCallback(&r);
  EXPECT_EQ(r.cancel, Env_CancelCallback);
}

// A post supplies Env_CancelCallback only where cancel is null; a function the record's owner has
// set stays in place.
TEST_F(Ring, RecordWithItsOwnCancelKeepsIt) {
  struct Own {
    static void cancel(EnvCallback*) {}
  };
  EnvCallback r = record(1);
  r.cancel = Own::cancel;
  ASSERT_EQ(Env_PostCallback(env_, &r), 1);
  EXPECT_EQ(r.cancel, Own::cancel);
  Env_DispatchEvents(env_);
  EXPECT_EQ(ran, (std::vector<int>{1}));
}

// While a transfer runs, only callback records wait; functions and key events behind them are
// still delivered. Once it ends, the record that was set aside runs before entries posted later,
// hence 100 ahead of 3.
TEST_F(Ring, CallbackMetDuringTransferIsSetAsideWithoutHoldingBackTheRest) {
  EnvCallback r = record(100);
  Env_SetTransferRunning(env_, 1);
  Env_PostFunction(env_, note, arg(1));
  Env_PostCallback(env_, &r);
  Env_PostFunction(env_, note, arg(2));
  key(EVT_KEY, KEY_3);
  Env_DispatchEvents(env_);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(rec_.events.size(), 1u);
  // Still running: a second drain runs nothing more.
  Env_DispatchEvents(env_);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  int wakes = rec_.wakes;
  Env_SetTransferRunning(env_, 0);
  EXPECT_EQ(rec_.wakes, wakes + 1) << "the end of the transfer asks for a drain";
  Env_PostFunction(env_, note, arg(3));
  Env_DispatchEvents(env_);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 100, 3}));
  Env_DispatchEvents(env_);
  EXPECT_EQ(ran.size(), 4u) << "run once";
}

// The first drain has already taken the record off the ring, so the cancel must also look among
// those set aside. If it missed, 100 would run after the transfer.
TEST_F(Ring, SetAsideCallbackCanStillBeCancelled) {
  EnvCallback r = record(100);
  Env_SetTransferRunning(env_, 1);
  Env_PostCallback(env_, &r);
  Env_DispatchEvents(env_);
  Env_CancelCallback(&r);
  EXPECT_EQ(r.cancel, nullptr);
  Env_SetTransferRunning(env_, 0);
  Env_DispatchEvents(env_);
  EXPECT_TRUE(ran.empty());
}

// Entries come out in batches; what a running entry does to the entries taken with it still
// counts: a cancel stops a callback behind it, and a nested drain goes on in order.
TEST_F(Ring, RunningEntryCancelsAndDrainsWhatWasTakenWithIt) {
  // Static because the functions of a local struct cannot reach the test's locals or the fixture.
  static EnvCallback* victim;
  static EnvContext* env;
  EnvCallback r = record(50);
  victim = &r;
  env = env_;
  struct Steps {
    static void cancel(void*) { Env_CancelCallback(victim); }
    // Notes its own number before draining, so 2 comes ahead of the entries that the nested drain
    // runs. That drain must start with what is left of the batch already taken; going straight to
    // the ring would run later entries first.
    static void nested(void* a) {
      note(a);
      Env_DispatchEvents(env);
    }
  };
  Env_PostFunction(env_, note, arg(1));
  Env_PostFunction(env_, Steps::cancel, nullptr);
  Env_PostCallback(env_, &r);
  Env_PostFunction(env_, Steps::nested, arg(2));
  for (int i = 3; i < 100; ++i) Env_PostFunction(env_, note, arg(i));  // more than one batch
  Env_DispatchEvents(env_);
  std::vector<int> expected;
  for (int i = 1; i < 100; ++i) expected.push_back(i);
  EXPECT_EQ(ran, expected);
  // A cancel nulls this field only when it finds the record, so null shows more than the absence
  // of 50 from the results.
  EXPECT_EQ(r.cancel, nullptr) << "the cancel found the taken entry";
}

// The first wake stays outstanding until a drain, and further wakes add nothing: five posts give
// one. The drain clears it, so the next wake reaches the host again, and the event posted after
// that needs none of its own.
TEST_F(Ring, OneWakeStandsForEveryPostUntilTheDrain) {
  const int wakes = rec_.wakes;
  for (int i = 0; i < 5; ++i) {
    Env_PostFunction(env_, note, arg(i));
    Env_Wake(env_);
  }
  EXPECT_EQ(rec_.wakes, wakes + 1);
  Env_DispatchEvents(env_);
  Env_Wake(env_);
  EXPECT_EQ(rec_.wakes, wakes + 2) << "a post after the drain wakes again";
  Env_PostEventAndWake(env_, 0, EVT_KEY, KEY_1, 0);
  EXPECT_EQ(rec_.wakes, wakes + 2);
  Env_DispatchEvents(env_);
  // The key event goes to the recorder and not through note, so the count stays at five.
  EXPECT_EQ(ran.size(), 5u);
}

// The record and the function are both still queued when the environment goes; neither may be
// called from the teardown.
TEST_F(Ring, DestroyDiscardsQueuedEntriesWithoutRunningThem) {
  EnvCallback r = record(5);
  Env_PostCallback(env_, &r);
  Env_PostFunction(env_, note, arg(6));
  Env_Destroy(env_);
  env_ = nullptr;
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(Env_Current(), nullptr);
}

// Needs no fixture, since there is no environment at all. The posts and the drain answer 0, the
// getters answer null, and cancelling a record that was never posted simply returns.
TEST(RingNullEnvironment, EveryOperationAnswersZero) {
  EXPECT_EQ(Env_PostEvent(nullptr, 0, 1, 2, 3), 0);
  EXPECT_EQ(Env_PostFunction(nullptr, note, nullptr), 0);
  EXPECT_EQ(Env_PostCallback(nullptr, nullptr), 0);
  EXPECT_EQ(Env_DispatchEvents(nullptr), 0);
  EXPECT_EQ(Env_GetShell(nullptr), nullptr);
  EXPECT_EQ(Env_GetModule(nullptr), nullptr);
  EXPECT_EQ(Env_GetPosDet(nullptr), nullptr);
  EnvCallback unqueued{};
  Env_CancelCallback(&unqueued);
}

// The prefix keys as the drain resolves them.
struct PrefixCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::vector<Delivered> posted;
  // The full expected list: an event that the drain swallows is simply absent.
  std::vector<Delivered> delivered;
};

class Prefix : public EnvTest, public ::testing::WithParamInterface<PrefixCase> {};

// Everything is posted before the one drain, so a prefix has to be remembered from one entry to
// the next.
TEST_P(Prefix, Resolves) {
  for (auto& e : GetParam().posted) ASSERT_EQ(Env_PostEvent(env_, 0, e.code, e.wparam, e.dwparam), 1);
  Env_DispatchEvents(env_);
  EXPECT_EQ(rec_.events, GetParam().delivered);
}

// A prefix press is held back and its release dropped; the next key press then decides. Select or
// a digit turns it into the plain arrow, and FUNC1 gives the prefix key itself. In the first case
// four events become two: KEY_UP pressed, then the release of Select, which passes unchanged. A
// pen event drops the held prefix, so the Select after it arrives as itself.
INSTANTIATE_TEST_SUITE_P(
    Keys, Prefix,
    ::testing::Values(
        PrefixCase{"UpPrefixPairThenSelect",
                   {{EVT_KEY, KEY_UP_PREFIX, 0}, {EVT_KEY_RELEASE, KEY_UP_PREFIX, 0}, {EVT_KEY, KEY_SELECT, 0},
                    {EVT_KEY_RELEASE, KEY_SELECT, 0}},
                   {{EVT_KEY, KEY_UP, 0}, {EVT_KEY_RELEASE, KEY_SELECT, 0}}},
        PrefixCase{"DownPrefixThenDigit", {{EVT_KEY, KEY_DOWN_PREFIX, 0}, {EVT_KEY, KEY_7, 0}}, {{EVT_KEY, KEY_DOWN, 0}}},
        PrefixCase{"PrefixThenFunc1GivesThePrefix",
                   {{EVT_KEY, KEY_UP_PREFIX, 0}, {EVT_KEY, KEY_FUNC1, 0}},
                   {{EVT_KEY, KEY_UP_PREFIX, 0}}},
        PrefixCase{"Func1AloneNeverDelivered", {{EVT_KEY, KEY_FUNC1, 0}, {EVT_KEY_RELEASE, KEY_FUNC1, 0}}, {}},
        PrefixCase{"OtherEventClearsThePrefix",
                   {{EVT_KEY, KEY_UP_PREFIX, 0}, {EVT_PEN_DOWN, 0, 0x00040003}, {EVT_KEY, KEY_SELECT, 0}},
                   {{EVT_PEN_DOWN, 0, 0x00040003}, {EVT_KEY, KEY_SELECT, 0}}},
        PrefixCase{"PlainKeysUnchanged",
                   {{EVT_KEY, KEY_UP, 0}, {EVT_KEY_RELEASE, KEY_UP, 0}},
                   {{EVT_KEY, KEY_UP, 0}, {EVT_KEY_RELEASE, KEY_UP, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
