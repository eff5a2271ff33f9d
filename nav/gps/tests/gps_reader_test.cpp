// The GPS reader and IPosDet on a headless environment, fed through a pty pair (and the replay
// tool): the fixture files, opens that fail, one-shot mode, cancelling, and stopping while the
// reader is inside a read.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/gps/iposdet.h"
#include "platform/api/kernel.h"
#include "platform/base/faults.h"
#include "platform/base/handles.h"
#include "platform/files/comm_device.h"
#include "platform/testing/pty.h"
#include "platform/testing/temp_device.h"

extern char** environ;

using nav::gps::kNoCoordinate;

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(NMEA_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The shell is another part's; the position object only needs one to hold.
struct TestShell : IShell {
  std::int32_t refs;
  IBaseOps table;
};
std::uint32_t test_shell_release(IBase* self) {
  auto* shell = static_cast<TestShell*>(static_cast<IShell*>(self));
  if (--shell->refs > 0) return static_cast<std::uint32_t>(shell->refs);
  delete shell;
  return 0;
}
void make_test_shell(EnvContext* env) {
  auto* shell = new TestShell{};
  shell->refs = 1;
  shell->table = {IBase_AddRef, test_shell_release};
  shell->ops = &shell->table;
  env->shell = shell;
}
const EnvPartOps kShellPart{make_test_shell, nullptr};

std::atomic<int> g_wakes{0};
int count_wakes(std::uint32_t code, std::uint32_t, std::uintptr_t, void*) {
  if (code == HOSTNOTIFY_WAKE) ++g_wakes;
  return 1;
}

// A caller's request: the GpsInfo the answer goes to, and how often the answer came.
struct Request {
  GpsInfo info{};
  int calls = 0;
  EnvCallback callback{};
  Request() {
    callback.notify = [](void* data) { ++reinterpret_cast<Request*>(data)->calls; };
    callback.notify_data = &info;
  }
};

class GpsTest : public ::testing::Test {
 protected:
  GpsTest() {
    platform::clear_faults();
    g_wakes = 0;
    EXPECT_TRUE(dev.device().update_setting("serial", "COM3", pty.slave_path()));
    EXPECT_TRUE(dev.device().update_setting("serial", "timeout_cap_ms", "20"));
    Env_RegisterPart(ENV_PART_SHELL, &kShellPart);
    PosDet_Register();
    EnvSettings s{};
    s.screen_width = 240;
    s.screen_height = 294;
    s.notify = count_wakes;
    s.gps_serial = {3, 4800, 8, 0, 1};
    env = Env_Create(&s);
  }
  ~GpsTest() override {
    Env_Destroy(env);
    EXPECT_TRUE(GpsReader_WaitAllEnded(30'000));
    Env_RegisterPart(ENV_PART_SHELL, nullptr);
    Env_RegisterPart(ENV_PART_POSITIONING, nullptr);
    Env_RegisterClass(CLSID_POSDET, nullptr);
    platform::set_device_file_opener(nullptr);
    platform::clear_faults();
  }

  IPosDet* make_posdet() {
    IPosDet* p = nullptr;
    EXPECT_EQ(IPosDet_New(env->shell, env->module, &p), NAV_SUCCESS);
    return p;
  }
  static PosDetObject* object(IPosDet* p) { return static_cast<PosDetObject*>(p); }
  static void configure(IPosDet* p, std::uint16_t mode, std::uint16_t timeout_s) {
    GpsConfig config{};
    config.mode = mode;
    config.reserved = 0xFFFF;
    config.timeout_s = timeout_s;
    config.options[0] = 1;
    ASSERT_EQ(IPosDet_SetGPSConfig(p, &config), NAV_SUCCESS);
  }
  static void release(IPosDet*& p) {
    if (p) p->ops->Release(p);
    p = nullptr;
  }

  // Drains the ring as the host's window would, until `done` holds (real time, generous).
  template <class F>
  bool pump_until(F done, int seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      Env_DispatchEvents(env);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  static int sleepers() {
    std::lock_guard g(platform::hub().mutex);
    return platform::hub().sleepers;
  }
  void pump_for(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      Env_DispatchEvents(env);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  platform::test::TempDevice dev;
  platform::test::PtyPair pty;
  EnvContext* env = nullptr;
};

TEST(GpsSettings, ClampedToWhatTheReaderAccepts) {
  struct Case {
    GpsSerialSettings in, out;
  } cases[] = {
      {{3, 9600, 8, 0, 1}, {3, 9600, 8, 0, 1}},
      {{12, 28800, 9, 3, 0}, {2, 4800, 8, 0, 1}},  // 24400 is a rate, 28800 is not
      {{0, 24400, 7, 2, 2}, {0, 24400, 7, 2, 2}},
      {{-1, 115200, 6, -1, 3}, {2, 115200, 8, 0, 1}},
  };
  for (auto c : cases) {
    GpsReader_ValidateSettings(&c.in);
    EXPECT_EQ(std::memcmp(&c.in, &c.out, sizeof c.in), 0) << c.in.port << " " << c.in.baud;
  }
}

TEST(GpsInfoUnits, StatusMappingAndUnits) {
  const std::pair<std::uint32_t, std::uint32_t> statuses[] = {
      {0, GPSINFO_OK},         {256, 0x100006}, {262, 0x100001},
      {263, 0x100007},         {264, 0x100009}, {1, 0x100008}, {0xFFFF, 0x100008}};
  for (auto [reader, info] : statuses) EXPECT_EQ(PosDet_MapStatus(reader), info) << reader;
  EXPECT_EQ(PosDet_ToInfoUnits(173'222'280), 8'969'714);
  EXPECT_EQ(PosDet_ToInfoUnits(-41'460'000), -2'146'862);
  EXPECT_EQ(PosDet_ToInfoUnits(648'000'000), (1 << 25) - 1);  // 180 degrees, less the constant's rounding
}

// Each small NMEA file through the port, the reader and IPosDet: the first answer to a request
// made while the port is still being opened.
TEST_F(GpsTest, FixtureFilesGiveTheirAnswers) {
  struct Case {
    const char* file;
    std::uint16_t mode;
    const char* driver_position;  // what the GPS driver answers, for one-shot mode
    std::uint32_t status;         // GpsInfo status
    std::int32_t latitude_mas, longitude_mas;  // in the reader's record
    std::int32_t latitude, longitude;          // in GpsInfo
    std::int32_t satellites;
  } cases[] = {
      {"fix.nmea", 0, nullptr, GPSINFO_OK, 173'222'280, 41'460'000, 8'969'714, 2'146'862, 8},
      {"southwest.nmea", 0, nullptr, GPSINFO_OK, -173'222'280, -41'460'000, -8'969'714, -2'146'862, 8},
      {"status_v.nmea", 0, nullptr, GPSINFO_NO_POSITION, kNoCoordinate, kNoCoordinate, 0, 0, 8},
      // One-shot mode asks the driver once the time-out has passed.
      {"status_v.nmea", 8, "25.0478,121.5319", GPSINFO_OK, kNoCoordinate, kNoCoordinate, 4'669'248, 22'655'188, 8},
      {"status_v.nmea", 8, nullptr, GPSINFO_NO_POSITION, kNoCoordinate, kNoCoordinate, 0, 0, 8},
      // The bad sentence (10 N 20 E) changes nothing; the next good one answers.
      {"bad_rmc_checksum.nmea", 0, nullptr, GPSINFO_OK, 173'222'280, 41'460'000, 8'969'714, 2'146'862, 8},
      {"bad_gsv_checksum.nmea", 0, nullptr, GPSINFO_OK, 173'222'280, 41'460'000, 8'969'714, 2'146'862, 8},
      {"long_line.nmea", 0, nullptr, GPSINFO_OK, 173'222'280, 41'460'000, 8'969'714, 2'146'862, 8},
      {"fourteen_satellites.nmea", 0, nullptr, GPSINFO_OK, 173'222'280, 41'460'000, 8'969'714, 2'146'862, 12},
      {"no_cr.nmea", 0, nullptr, GPSINFO_OK, 173'222'280, 41'460'000, 8'969'714, 2'146'862, 8},
      // Six empty reads and the reader gives up: no receiver.
      {"silence.nmea", 0, nullptr, GPSINFO_NO_RECEIVER, kNoCoordinate, kNoCoordinate, 0, 0, 0},
  };
  platform::test::FakeClockScope clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
    platform::test::PtyPair line;
    ASSERT_TRUE(dev.device().update_setting("serial", "COM3", line.slave_path()));
    if (c.driver_position)
      ASSERT_TRUE(dev.device().update_setting("serial", "COM3.driver_position", c.driver_position));
    else
      (void)dev.device().remove_setting("serial", "COM3.driver_position");
    line.write(fixture(c.file));

    // The first open fails, so the request below is made while the reader still retries.
    platform::inject_fault("serial.open", ERROR_BUSY, 1, u"COM3");
    IPosDet* p = make_posdet();
    configure(p, c.mode, 0);
    Request r;
    EXPECT_EQ(IPosDet_GetGPSInfo(p, 0, 0, 0, &r.callback), NAV_SUCCESS);
    // The retry waits its 1000 ms on the clock (one-shot mode reopens at once).
    ASSERT_TRUE(pump_until([&] {
      if (r.calls > 0) return true;
      if (sleepers() > 0) clock.clock().advance(1000);
      return false;
    }));
    pump_for(50);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.info.status, c.status);
    EXPECT_EQ(r.info.latitude, c.latitude);
    EXPECT_EQ(r.info.longitude, c.longitude);
    EXPECT_EQ(r.info.fields, c.status == GPSINFO_OK ? 3 : 0);
    EXPECT_EQ(r.info.timestamp, c.status == GPSINFO_NO_RECEIVER ? 0u : Helper_GetSeconds());
    const GpsFix& fix = object(p)->fix;
    EXPECT_EQ(fix.latitude, c.latitude_mas);
    EXPECT_EQ(fix.longitude, c.longitude_mas);
    EXPECT_EQ(fix.table.count, c.satellites);
    if (c.satellites == 12) {
      EXPECT_EQ(fix.table.in_view[11].prn, 12);
    }
    if (c.satellites == 8) {
      EXPECT_EQ(fix.table.fix_type, 3);
      EXPECT_EQ(fix.table.used_prn[4], 24);
      EXPECT_EQ(fix.table.in_view[7].prn, 30);
    }
    release(p);
    ASSERT_TRUE(GpsReader_WaitAllEnded(30'000));
  }
}

TEST_F(GpsTest, ReplayedFixReachesTheApplet) {
  // The replay tool makes its own pty and names it as the device's COM3.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  posix_spawn_file_actions_addclose(&files, out[0]);
  std::string tool = (platform::executable_dir() / "nmea-replay").string();
  std::string file = std::string(NMEA_FIXTURES) + "/fix.nmea";
  std::vector<char*> argv{tool.data(), const_cast<char*>("--rate"), const_cast<char*>("50"), const_cast<char*>("--loop"),
                          const_cast<char*>("--port"), const_cast<char*>("COM3"), file.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &files, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  ::close(out[1]);
  std::string path;
  char ch;
  while (::read(out[0], &ch, 1) == 1 && ch != '\n') path += ch;
  ::close(out[0]);
  ASSERT_FALSE(path.empty());
  auto reopened = platform::Device::open(dev.root());
  ASSERT_TRUE(reopened);
  platform::use_device(*reopened);

  IPosDet* p = Env_GetPosDet(env);  // the environment's own, made on first use
  ASSERT_NE(p, nullptr);
  configure(p, 1, 30);
  Request r;
  ASSERT_EQ(IPosDet_GetGPSInfo(p, 0, 0, 0, &r.callback), NAV_SUCCESS);
  ASSERT_TRUE(pump_until([&] { return r.calls > 0; }));
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.info.status, GPSINFO_OK);
  EXPECT_EQ(r.info.latitude, 8'969'714);
  EXPECT_EQ(r.info.longitude, 2'146'862);
  EXPECT_EQ(r.info.fields, 3);
  const GpsFix& fix = object(p)->fix;
  EXPECT_EQ(fix.latitude, 173'222'280);
  EXPECT_EQ(fix.longitude, 41'460'000);
  ASSERT_EQ(fix.table.count, 8);
  EXPECT_EQ(fix.table.in_view[0].prn, 4);
  EXPECT_EQ(fix.table.in_view[0].elevation, 40);
  EXPECT_EQ(fix.table.in_view[0].azimuth, 83);
  EXPECT_EQ(fix.table.in_view[0].snr, 46);
  EXPECT_EQ(fix.table.in_view[3].snr, 38);
  EXPECT_GT(g_wakes.load(), 0);

  // The shell's class table hands out the same object.
  void* same = nullptr;
  ASSERT_EQ(Env_FindClass(CLSID_POSDET)(CLSID_POSDET, env->shell, env->module, &same), NAV_SUCCESS);
  EXPECT_EQ(same, p);
  static_cast<IPosDet*>(same)->ops->Release(static_cast<IPosDet*>(same));

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  platform::use_device(dev.shared());
}

TEST_F(GpsTest, RequestWaitsForTheOpenAndHearsItFailOnce) {
  platform::test::FakeClockScope clock;
  platform::inject_fault("serial.open", ERROR_ACCESS_DENIED, 5, u"COM3");
  IPosDet* p = make_posdet();
  configure(p, 1, 10);
  Request first;
  // Not "no receiver" while the open is still being retried.
  EXPECT_EQ(IPosDet_GetGPSInfo(p, 0, 0, 0, &first.callback), NAV_SUCCESS);
  // Each retry waits its 1000 ms on the clock.
  ASSERT_TRUE(pump_until([&] {
    if (first.calls > 0) return true;
    if (sleepers() > 0) clock.clock().advance(1000);
    return false;
  }));
  EXPECT_EQ(first.info.status, GPSINFO_NO_RECEIVER);
  EXPECT_EQ(GpsReader_Status(&object(p)->reader), GPS_STATUS_NO_RECEIVER);

  // The reader has given up: the next request is answered at once, and only then, although
  // the reader it restarts now finds the receiver.
  pty.write(fixture("fix.nmea"));
  Request second;
  EXPECT_EQ(IPosDet_GetGPSInfo(p, 0, 0, 0, &second.callback), NAV_EREFUSED);
  ASSERT_TRUE(pump_until([&] { return second.calls > 0; }));
  EXPECT_EQ(second.info.status, GPSINFO_NO_RECEIVER);
  ASSERT_TRUE(pump_until([&] { return GpsReader_Status(&object(p)->reader) == GPS_STATUS_OK; }));
  pump_for(100);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);

  // With the port open a request is answered at once with the latest fix.
  Request third;
  EXPECT_EQ(IPosDet_GetGPSInfo(p, 0, 0, 0, &third.callback), NAV_SUCCESS);
  ASSERT_TRUE(pump_until([&] { return third.calls > 0; }));
  EXPECT_EQ(third.info.status, GPSINFO_OK);
  EXPECT_EQ(third.info.latitude, 8'969'714);
  release(p);
  EXPECT_TRUE(GpsReader_WaitAllEnded(30'000));  // before the clock goes
}

TEST_F(GpsTest, TenOneShotRequestsAreEachAnsweredOnce) {
  std::atomic<bool> sending{true};
  std::thread receiver([&] {
    const std::string cycle = fixture("fix.nmea");
    while (sending) {
      pty.write(cycle);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  IPosDet* p = make_posdet();
  configure(p, GPS_MODE_ONE_SHOT, 10);
  Request requests[10];
  for (auto& r : requests) {
    ASSERT_EQ(IPosDet_GetGPSInfo(p, 0, 0, 0, &r.callback), NAV_SUCCESS);
    ASSERT_TRUE(pump_until([&] { return r.calls > 0; }));
  }
  pump_for(300);
  for (const auto& r : requests) {
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.info.status, GPSINFO_OK);
    EXPECT_EQ(r.info.latitude, 8'969'714);
  }
  sending = false;
  receiver.join();  // the reader still takes what the last write left
  release(p);
}

TEST_F(GpsTest, CancelledRequestIsNeverAnswered) {
  IPosDet* p = make_posdet();
  configure(p, 1, 10);
  Request cancelled;
  ASSERT_EQ(IPosDet_GetGPSInfo(p, 0, 0, 0, &cancelled.callback), NAV_SUCCESS);
  EXPECT_EQ(cancelled.callback.cancel, IPosDet_CancelRequest);
  cancelled.callback.cancel(&cancelled.callback);
  EXPECT_EQ(cancelled.callback.cancel, nullptr);
  pty.write(fixture("fix.nmea"));
  Request next;
  ASSERT_EQ(IPosDet_GetGPSInfo(p, 0, 0, 0, &next.callback), NAV_SUCCESS);
  ASSERT_TRUE(pump_until([&] { return next.calls > 0; }));
  pump_for(200);
  EXPECT_EQ(next.info.status, GPSINFO_OK);
  EXPECT_EQ(next.calls, 1);
  EXPECT_EQ(cancelled.calls, 0);
  release(p);
}

// A port whose reads the test holds: the reader sits inside ReadFile until released.
class HeldPort final : public platform::CommDevice {
 public:
  platform::Result<void> read(void*, DWORD, DWORD& done) override {
    done = 0;
    std::unique_lock lock(m_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    return {};
  }
  platform::Result<void> write(const void*, DWORD size, DWORD& done) override {
    done = size;
    return {};
  }
  DCB state() const override { return DCB{}; }
  platform::Result<void> set_state(const DCB&) override { return {}; }
  COMMTIMEOUTS timeouts() const override { return {}; }
  platform::Result<void> set_timeouts(const COMMTIMEOUTS&) override { return {}; }
  platform::Result<DWORD> control(DWORD, const void*, DWORD, void*, DWORD) override {
    return platform::Error{ERROR_NOT_SUPPORTED};
  }
  void wait_entered() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return entered_; });
  }
  bool held() {
    std::lock_guard g(m_);
    return !released_;
  }
  void release() {
    std::lock_guard g(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool entered_ = false, released_ = false;
};

std::shared_ptr<HeldPort> g_held;
HANDLE open_held(std::u16string_view, DWORD, DWORD, DWORD, DWORD) { return platform::insert_handle(g_held); }

TEST_F(GpsTest, StoppingReturnsWhileTheReaderIsInsideARead) {
  g_held = std::make_shared<HeldPort>();
  platform::set_device_file_opener(open_held);
  IPosDet* p = make_posdet();
  configure(p, 1, 10);
  g_held->wait_entered();
  Request r;
  ASSERT_EQ(IPosDet_GetGPSInfo(p, 0, 0, 0, &r.callback), NAV_SUCCESS);  // answered at once, queued
  release(p);  // stops the reader and frees the object while the read is held
  EXPECT_TRUE(g_held->held());
  pump_for(100);
  EXPECT_EQ(r.calls, 0);  // nothing is delivered for a freed object
  g_held->release();
  EXPECT_TRUE(GpsReader_WaitAllEnded(30'000));
  g_held.reset();
}

TEST_F(GpsTest, ConfigQueryInterfaceAndSectorInfo) {
  IPosDet* p = Env_GetPosDet(env);
  ASSERT_NE(p, nullptr);
  GpsConfig config{};
  config.mode = 4;
  config.timeout_s = 45;
  config.options[1] = 7;
  EXPECT_EQ(IPosDet_SetGPSConfig(p, nullptr), NAV_EFAILED);
  EXPECT_EQ(IPosDet_GetGPSConfig(p, nullptr), NAV_EFAILED);
  ASSERT_EQ(IPosDet_SetGPSConfig(p, &config), NAV_SUCCESS);
  GpsConfig back{};
  ASSERT_EQ(IPosDet_GetGPSConfig(p, &back), NAV_SUCCESS);
  EXPECT_EQ(std::memcmp(&back, &config, sizeof config), 0);

  void* same = nullptr;
  ASSERT_EQ(IPosDet_QueryInterface(p, 0x1234, &same), NAV_SUCCESS);
  EXPECT_EQ(same, p);
  EXPECT_EQ(p->ops->Release(p), 1u);

  unsigned char sector[24];
  std::memset(sector, 0xAB, sizeof sector);
  EXPECT_EQ(IPosDet_GetSectorInfo(p, sector), NAV_EFAILED);
  for (unsigned char b : sector) EXPECT_EQ(b, 0);
}

}  // namespace
