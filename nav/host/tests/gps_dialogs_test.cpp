// The host's GPS dialogs on a real main window in this process: the coordinate text, the
// picture's geometry probed pixel by pixel, the status dialog fed with NMEA on a pty, and the
// settings dialog driven as a person would (through a timer of the main window, which keeps
// firing inside the modal loop) up to the restart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nav/draw/draw.h"
#include "nav/gps/iposdet.h"
#include "nav/host/gps_dialogs.h"
#include "nav/host/gps_status_internal.h"
#include "nav/host/host.h"
#include "nav/host/tests/host_fixture.h"
#include "nav/host/recorder_applet.h"
#include "nav/shell/shell.h"
#include "platform/api/dialogs.h"
#include "platform/api/edit_list_combo.h"
#include "platform/api/gdi.h"
#include "platform/api/kernel.h"
#include "platform/api/registry.h"
#include "platform/base/faults.h"
#include "platform/controls/message_box.h"
#include "platform/device/journal.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/pty.h"
#include "platform/testing/temp_device.h"
#include "platform/win/window_state.h"

namespace {

using nav::gps::SatelliteTable;
using namespace std::chrono_literals;

// Each wait ends as soon as what it waits for happens; the bound only stops one that would
// hang. It is generous: on a busy machine a device tool run alone takes seconds.
constexpr auto kPatience = 2min;

constexpr COLORREF kYellow = RGB(255, 255, 0), kLightGrey = RGB(192, 192, 192), kBlue = RGB(0, 0, 255);

// A colour as a bitmap compatible with `like` stores it (the screen may hold fewer bits).
COLORREF as_stored(HDC like, COLORREF colour) {
  HDC dc = CreateCompatibleDC(like);
  HBITMAP bitmap = CreateCompatibleBitmap(like, 1, 1);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SetPixel(dc, 0, 0, colour);
  const COLORREF stored = GetPixel(dc, 0, 0);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return stored;
}

// ---- The coordinate text and the picture's geometry ----

TEST(GpsStatusText, CoordinatesAreDegreesMinutesSecondsAndMilliseconds) {
  struct Case {
    std::int32_t value;
    bool longitude;
    std::u16string text;
  } cases[] = {
      {-((121 * 3600 + 30 * 60 + 15) * 1000 + 250), true, u"W121.30.15.250"},
      {(121 * 3600 + 30 * 60 + 15) * 1000 + 250, true, u"E121.30.15.250"},
      {41'460'000, true, u"E 11.31.00.000"},
      {173'222'280, false, u"N 48.07.02.280"},
      {-(33 * 3600 * 1000 + 999), false, u"S 33.00.00.999"},
      {0, false, u"N  0.00.00.000"},
      {-1, true, u"W  0.00.00.001"},
  };
  for (const Case& c : cases) {
    char16_t out[32];
    GpsStatus_FormatCoordinate(c.value, c.longitude, out, 32);
    EXPECT_EQ(std::u16string(out), c.text) << c.value;
  }
}

// A memory DC with a bitmap of its own, light grey.
struct Picture {
  HDC dc;
  HBITMAP bitmap;
  RECT client;
  Picture(int w, int h) : client{0, 0, w, h} {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    SelectObject(dc, bitmap);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  }
  ~Picture() {
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
};

SatelliteTable table_of(std::initializer_list<nav::gps::SatelliteInView> sats, std::initializer_list<int> used) {
  SatelliteTable t;
  t.clear();
  t.fix_type = 3;
  int i = 0;
  for (int prn : used) t.used_prn[static_cast<std::size_t>(i++)] = prn;
  t.count = 0;
  for (auto s : sats) t.in_view[static_cast<std::size_t>(t.count++)] = s;
  return t;
}

// Pixels of `colour` in the bar column x from the area's bottom up.
int bar_height(const Picture& p, int x, const GpsSignalGeometry& g, COLORREF colour) {
  int n = 0;
  for (int y = g.area_bottom - 1; y >= g.area_top && p.at(x, y) == colour; --y) ++n;
  return n;
}

TEST(GpsStatusPicture, BandsFontsSkyAndBarsFollowTheGeometry) {
  {
    Picture small(320, 400), large(321, 400);
    EXPECT_FALSE(GpsStatus_Layout(small.dc, small.client).large);
    EXPECT_TRUE(GpsStatus_Layout(large.dc, large.client).large);
    const GpsStatusLayout wide = GpsStatus_Layout(small.dc, RECT{0, 0, 400, 240});
    EXPECT_EQ(wide.b.left, 133) << "wider than high: bands side by side";
    EXPECT_EQ(wide.d.right, 399);
  }
  Picture p(240, 294);
  const GpsStatusLayout l = GpsStatus_Layout(p.dc, p.client);
  EXPECT_EQ(l.a.bottom, 98);
  EXPECT_EQ(l.b.top, 98);
  EXPECT_EQ(l.c.bottom, 294);
  EXPECT_EQ(l.c.right, l.d.left) << "band C is wider than high: the coordinates take its right part";
  EXPECT_EQ(l.d.right, 240);
  const POINT centre = GpsStatus_SkyPosition(l.c, 90, 0);
  EXPECT_EQ(centre.x, (l.c.left + l.c.right) / 2);
  EXPECT_EQ(centre.y, (l.c.top + l.c.bottom) / 2);
  const int r = std::min((l.c.right - l.c.left) / 2, (l.c.bottom - l.c.top) / 2) - 5;
  const POINT east = GpsStatus_SkyPosition(l.c, 0, 90);
  EXPECT_EQ(east.x, centre.x + r);
  EXPECT_EQ(east.y, centre.y);

  const COLORREF yellow = as_stored(p.dc, kYellow), grey = as_stored(p.dc, kLightGrey), blue = as_stored(p.dc, kBlue);
  // Seven satellites: 10 overhead, 11 at the east end, 12 not used; five bars, the strongest first
  // (the bar of a satellite not used is light grey on light grey).
  const SatelliteTable t = table_of({{11, 0, 90, 20},
                                     {12, 30, 200, 30},
                                     {10, 90, 0, 60},
                                     {13, 45, 45, 45},
                                     {14, 10, 300, 10},
                                     {15, 60, 120, 15},
                                     {16, 20, 250, 5}},
                                    {10, 11, 13, 14, 15, 16});
  GpsStatus_Data().last_longitude = nav::gps::kNoCoordinate;
  GpsStatus_Draw(p.dc, p.client, &t, 1);
  // The sky: a used satellite's circle is yellow just inside its rim; the plot's disc is blue.
  EXPECT_EQ(p.at(centre.x, centre.y - 8), yellow);
  EXPECT_EQ(p.at(east.x - 8, east.y), yellow) << "the east satellite";
  const POINT s12 = GpsStatus_SkyPosition(l.c, 30, 200);
  EXPECT_EQ(p.at(s12.x, s12.y - 8), grey) << "not used in the fix";
  EXPECT_EQ(p.at(centre.x - r / 8, centre.y - 5 * r / 12), blue) << "the disc, clear of rings, lines and satellites";
  // The bars: 60 dB stands as high as 45 dB (both the full area), 30 dB two thirds of it.
  const GpsSignalGeometry g = GpsStatus_SignalGeometry(p.dc, l.b, l.large);
  ASSERT_GT(g.column, 4);
  const int area = g.area_bottom - g.area_top;
  // The columns' edges, clear of the values written inside the bars.
  EXPECT_EQ(bar_height(p, g.first_left + 1, g, yellow), area) << "PRN 10, 60 dB as high as 45";
  EXPECT_EQ(bar_height(p, g.first_left + g.step + 1, g, yellow), area) << "PRN 13, 45 dB";
  EXPECT_EQ(bar_height(p, g.first_left + 2 * g.step + 1, g, yellow), 0) << "PRN 12, not used: grey";
  EXPECT_EQ(bar_height(p, g.first_left + 3 * g.step + 1, g, yellow), 20 * area / 45) << "PRN 11, 20 dB";
  EXPECT_EQ(bar_height(p, g.first_left + 4 * g.step + 1, g, yellow), 15 * area / 45) << "PRN 15, 15 dB";
  EXPECT_EQ(bar_height(p, g.first_left + 4 * g.step + g.column - 2, g, yellow), 15 * area / 45);
  EXPECT_EQ(bar_height(p, g.first_left + 5 * g.step + 1, g, yellow), 0) << "five bars only (PRN 14 is not drawn)";
}

// ---- The dialogs on the main window ----

// A script run by a timer of the main window until it answers true (the modal loops dispatch it).
// A step may open a modal loop of its own (a message box), which dispatches the timer again: the
// step that is running is not started a second time from inside it.
std::function<bool()> script;
void script_tick(HWND window, UINT, UINT_PTR id, DWORD) {
  static bool running = false;
  if (running || !script) return;
  running = true;
  const bool finished = script();
  running = false;
  if (finished) {
    KillTimer(window, id);
    script = nullptr;
  }
}
constexpr UINT_PTR kScriptTimer = 77;

std::string nmea_sentence(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// A fix with the satellites of fix.nmea; PRN 04 (used) is the strongest, with the signal given.
std::string fix_stream(int prn4_snr) {
  return nmea_sentence("GPGSA,A,3,04,05,09,12,24,,,,,,,,2.5,1.3,2.1") +
         nmea_sentence("GPGSV,2,1,08,04,40,083," + std::to_string(prn4_snr) + ",05,17,308,17,09,52,100,16,12,10,160,15") +
         nmea_sentence("GPGSV,2,2,08,24,67,231,14,25,05,030,00,29,22,280,13,30,,,") +
         nmea_sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
}

std::vector<nlohmann::json> journal_events(const platform::Device& device, const std::string& name) {
  std::vector<nlohmann::json> out;
  for (auto& record : platform::read_journal(device))
    if (record.value("event", "") == name) out.push_back(record);
  return out;
}

class GpsDialogs : public hosttest::HostFixture {
 protected:
  void SetUp() override {
    platform::clear_faults();
    Shell_Register();
    Draw_Register();
    PosDet_Register();
    GpsDialogs_Register();
    start_host();
    ASSERT_TRUE(device_.device().update_setting("serial", "COM3", pty_.slave_path()));
  }
  void open_window(const char16_t* gps_setting) {
    if (gps_setting) {
      ASSERT_EQ(Host_WriteRegString(HKEY_CURRENT_USER, kHostRegistryKey, u"GPSSetting", gps_setting), 1);
    }
    open_host_window();
  }
  void TearDown() override {
    script = nullptr;
    close_host_window();
    EXPECT_TRUE(GpsReader_WaitAllEnded(30'000));
    Host_SetGpsDialogs(nullptr);
    end_host();
    platform::clear_faults();
    platform::win::end_thread(GetCurrentThreadId());
  }

 public:
  void run_script_public(std::function<bool()> steps) { run_script(std::move(steps)); }

 protected:
  void run_script(std::function<bool()> steps) {
    script = std::move(steps);
    SetTimer(window_, kScriptTimer, 20, script_tick);
  }
  std::u16string stored_setting() {
    char text[64] = {};
    Host_ReadRegString(HKEY_CURRENT_USER, kHostRegistryKey, u"GPSSetting", text, sizeof text);
    return std::u16string(text, text + std::strlen(text));
  }
  static int selection(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0)); }

  platform::test::PtyPair pty_;
};

TEST_F(GpsDialogs, StatusDialogDoesNotOpenWithoutPositioningAndMakesNone) {
  open_window(u"0,3,4800,8,0,1");
  ASSERT_EQ(Host_State().env->posdet, nullptr);
  EXPECT_EQ(Host_CallNativeFunction(nullptr, "?name=satinfo"), 0);
  EXPECT_EQ(Host_State().env->posdet, nullptr) << "asking made no reader";
  EXPECT_EQ(GpsStatus_Data().dialog, nullptr);
}

TEST_F(GpsDialogs, StatusDialogDrawsReplayedFixesAndFollowsTheNextOne) {
  open_window(u"1,3,4800,8,0,1");
  ASSERT_NE(Host_State().env->posdet, nullptr);
  pty_.write(fix_stream(46));
  // Kept beside the test binaries for people to look at.
  const std::filesystem::path shot = platform::executable_dir() / "test-output" / "gps_status_dialog.png";
  std::filesystem::create_directories(shot.parent_path());
  std::filesystem::remove(shot);
  int phase = 0;
  int first_height = -1, second_height = -1;
  HWND seen = nullptr;
  GpsSignalGeometry g{};
  RECT band_c{};
  std::string failure;
  std::thread shooter;  // shoots the dialog, then sends the next fix
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  run_script([&] {
    GpsStatusData& s = GpsStatus_Data();
    if (std::chrono::steady_clock::now() > deadline) {
      failure = "timed out in phase " + std::to_string(phase);
      if (s.dialog) SendMessageW(s.dialog, WM_COMMAND, IDOK, 0);
      return true;
    }
    if (!s.dialog || !s.memory || s.last_longitude == nav::gps::kNoCoordinate) return false;
    seen = s.dialog;
    RECT client{};
    GetClientRect(s.dialog, &client);
    const GpsStatusLayout l = GpsStatus_Layout(s.memory, client);
    g = GpsStatus_SignalGeometry(s.memory, l.b, l.large);
    band_c = l.c;
    const COLORREF yellow = as_stored(s.memory, kYellow), grey = as_stored(s.memory, kLightGrey);
    const int h = [&] {
      int n = 0;
      for (int y = g.area_bottom - 1; y >= g.area_top && GetPixel(s.memory, g.first_left + 1, y) == yellow; --y) ++n;
      return n;
    }();
    if (phase == 0) {
      first_height = h;
      // The sky: PRN 09 (52 deg, azimuth 100, used) and PRN 25 (5 deg, azimuth 30, not used).
      const POINT p9 = GpsStatus_SkyPosition(band_c, 52, 100), p25 = GpsStatus_SkyPosition(band_c, 5, 30);
      if (GetPixel(s.memory, p9.x, p9.y - 8) != yellow) failure += "PRN 09 is not drawn; ";
      if (GetPixel(s.memory, p25.x, p25.y - 8) != grey) failure += "PRN 25 is not drawn; ";
      // The picture as a person sees it, kept beside the test output.
      shooter = std::thread([&] {
        platform::test::run_device_tool({"shot", shot.string()});
        pty_.write(fix_stream(30));
      });
      phase = 1;
      return false;
    }
    if (phase == 1 && h != first_height) {
      second_height = h;
      SendMessageW(s.dialog, WM_COMMAND, IDOK, 0);
      return true;
    }
    return false;
  });
  EXPECT_EQ(Host_CallNativeFunction(nullptr, "?name=satinfo"), 0);
  if (shooter.joinable()) shooter.join();
  EXPECT_EQ(failure, "");
  ASSERT_NE(seen, nullptr);
  EXPECT_FALSE(IsWindow(seen)) << "IDOK ends the dialog";
  const int area = g.area_bottom - g.area_top;
  EXPECT_EQ(first_height, area) << "46 dB: the whole area";
  EXPECT_EQ(second_height, 30 * area / 45) << "30 dB: two thirds";
  EXPECT_TRUE(std::filesystem::exists(shot)) << shot;
  RecordProperty("screenshot", shot.string());
  std::printf("status dialog picture: %s\n", shot.string().c_str());
}

// The settings dialog: what it shows, then port 3 at 9600 and OK. `edit` runs on the dialog.
struct SettingsRun {
  std::vector<int> shown;  // check state and the five selections at the start
  bool enabled_after_check = false;
};

void drive_settings(GpsDialogs* fixture, SettingsRun& run, std::function<void(HWND)> edit, int end_command) {
  run = SettingsRun{};
  fixture->run_script_public([&run, edit, end_command] {
    HWND dialog = FindWindowW(nullptr, u"GPS\u8A2D\u5B9A");
    if (!dialog) return false;
    run.shown.push_back(IsDlgButtonChecked(dialog, 1000) == BST_CHECKED ? 1 : 0);
    for (int id = 1001; id <= 1005; ++id) run.shown.push_back(static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0)));
    if (edit) edit(dialog);
    run.enabled_after_check = IsWindowEnabled(GetDlgItem(dialog, 1001)) != 0;
    SendMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(end_command), 0);
    return true;
  });
}

void choose_port3_9600(HWND dialog) {
  CheckDlgButton(dialog, 1000, BST_CHECKED);
  SendMessageW(dialog, WM_COMMAND, 1000, 0);
  SendDlgItemMessageW(dialog, 1001, CB_SETCURSEL, 3, 0);
  SendDlgItemMessageW(dialog, 1002, CB_SETCURSEL, 3, 0);
}

// Presses OK on the next message box from another thread, as a person would; its text.
struct Person {
  std::atomic<bool> answered{false};
  std::thread thread;
  Person() {
    thread = std::thread([this] {
      for (auto deadline = std::chrono::steady_clock::now() + kPatience;
           !answered && std::chrono::steady_clock::now() < deadline;) {
        answered = platform::controls::answer_message_box(IDOK);
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  ~Person() {
    answered = true;
    thread.join();
  }
};

TEST_F(GpsDialogs, SettingsShowTheHostsValuesAndOkWithoutChangeRestartsNothing) {
  ASSERT_TRUE(device_.device().update_setting("programs", "Roventa.exe", "${bin}/standin"));
  open_window(u"1");  // only the active flag: the host uses port 0 and the default settings
  SettingsRun run;
  drive_settings(this, run, nullptr, IDOK);
  EXPECT_EQ(GpsSettingsDlg_Run(window_), 2) << "nothing changed";
  EXPECT_EQ(run.shown, (std::vector<int>{1, 0, 2, 1, 0, 0})) << "port 0, 4800, 8 bits, none, 1 stop bit";
  EXPECT_TRUE(run.enabled_after_check);
  EXPECT_EQ(stored_setting(), u"1");
  drive_settings(this, run, nullptr, IDCANCEL);
  EXPECT_EQ(GpsSettingsDlg_Run(window_), 2);
}

// Opens the settings dialog from the page, chooses port 3 at 9600 and presses OK.
void choose_port3_9600_and_accept(GpsDialogs* test, SettingsRun& run) {
  drive_settings(test, run, choose_port3_9600, IDOK);
  Person person;
  EXPECT_EQ(Host_CallNativeFunction(nullptr, "?name=gpsset"), 1);
}

TEST_F(GpsDialogs, ChoosingPort3At9600StoresItShowsTheMessageAndRestarts) {
  ASSERT_TRUE(device_.device().update_setting("programs", "Roventa.exe", "${bin}/standin"));
  device_.write_file("Storage Card/Nav/Roventa.exe", "");
  ASSERT_EQ(Host_WriteRegString(HKEY_CURRENT_USER, kHostRegistryKey, u"DataDir", u"\\Storage Card\\Nav"), 1);
  open_window(u"0,2,4800,8,0,1");
  SettingsRun run;
  choose_port3_9600_and_accept(this, run);
  EXPECT_EQ(run.shown, (std::vector<int>{0, 2, 2, 1, 0, 0}));
  EXPECT_TRUE(run.enabled_after_check) << "checking the box enables the lists";
  EXPECT_EQ(stored_setting(), u"1,3,9600,8,0,1");
  auto boxes = journal_events(device_.device(), "message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"], "\u30A2\u30D7\u30EA\u3092\u518D\u8D77\u52D5\u3057\u307E\u3059");
  std::vector<nlohmann::json> starts;
  for (auto deadline = std::chrono::steady_clock::now() + kPatience;
       starts.empty() && std::chrono::steady_clock::now() < deadline;) {
    starts = journal_events(device_.device(), "standin.start");
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["path"], "\\Storage Card\\Nav\\Roventa.exe");
  EXPECT_EQ(starts[0]["command_line"], "_top");
}

TEST_F(GpsDialogs, AFailedWriteIsReportedAndDoesNotRestart) {
  ASSERT_TRUE(device_.device().update_setting("programs", "Roventa.exe", "${bin}/standin"));
  open_window(u"0,2,4800,8,0,1");
  platform::inject_fault("registry.set", ERROR_ACCESS_DENIED);
  SettingsRun run;
  choose_port3_9600_and_accept(this, run);
  platform::clear_faults();
  EXPECT_EQ(stored_setting(), u"0,2,4800,8,0,1");
  auto boxes = journal_events(device_.device(), "message_box");
  ASSERT_EQ(boxes.size(), 1u) << "the failure is reported; no restart message";
  EXPECT_NE(boxes[0]["text"], "\u30A2\u30D7\u30EA\u3092\u518D\u8D77\u52D5\u3057\u307E\u3059");
  EXPECT_TRUE(journal_events(device_.device(), "standin.start").empty()) << "the restart comes only after its message";
}

TEST_F(GpsDialogs, TheRestartedProgramClosesTheOldInstance) {
  ASSERT_TRUE(device_.device().update_setting("programs", "Roventa.exe", "${bin}/wayfell_recorder"));
  device_.write_file("Storage Card/Nav/Roventa.exe", "");
  ASSERT_EQ(Host_WriteRegString(HKEY_CURRENT_USER, kHostRegistryKey, u"DataDir", u"\\Storage Card\\Nav"), 1);
  open_window(u"0,2,4800,8,0,1");
  SettingsRun run;
  choose_port3_9600_and_accept(this, run);
  // The new copy, started with "_top", finds this window and asks it to close.
  for (auto deadline = std::chrono::steady_clock::now() + kPatience;
       IsWindow(window_) && std::chrono::steady_clock::now() < deadline;) {
    pump();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(IsWindow(window_)) << "the old instance closed";
  HWND fresh = nullptr;
  for (auto deadline = std::chrono::steady_clock::now() + kPatience;
       !fresh && std::chrono::steady_clock::now() < deadline;) {
    fresh = FindWindowW(u"Wayfell", u"Tripvane");
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(fresh, nullptr) << "the new instance runs";
  PostMessageW(fresh, WM_CLOSE, 0, 0);
  for (auto deadline = std::chrono::steady_clock::now() + kPatience;
       FindWindowW(u"Wayfell", u"Tripvane") && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(FindWindowW(u"Wayfell", u"Tripvane"), nullptr);
}

}  // namespace
