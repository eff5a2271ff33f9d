// The host without its window: registry values, the configuration, the start and stop of the
// environment and the applet, and the translation of input into applet events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "nav/env/helpers.h"
#include "nav/host/host.h"
#include "nav/host/packages.h"
#include "nav/host/recorder_applet.h"
#include "platform/api/dialogs.h"
#include "platform/api/library.h"
#include "platform/controls/message_box.h"
#include "platform/api/registry.h"
#include "platform/device/journal.h"
#include "platform/testing/temp_device.h"

namespace {

using Lines = std::vector<std::string>;

// Fixture for driving the host's functions directly, with no window. Each test begins with a reset
// state and the recorder as applet, writes the registry values or files it needs, calls start(),
// feeds input through the Host_On functions and compares the recorder's text lines. Settings have
// to be in place before start(), since that is when the configuration is read.
class HostHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    Host_ResetState();
    Recorder_Clear();
    Host_SetAppletEntry(Recorder_AppletNew);
  }
  void TearDown() override {
    // A test may have stopped the environment itself or never started one; env is null in both
    // cases.
    if (Host_State().env) Host_StopEnvironment();
    MSG m;
    // Messages are taken off and not dispatched. The test thread is shared, so what stays queued
    // would turn up in a later test.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    Host_SetAppletEntry(nullptr);
    Host_ResetState();
    Recorder_Clear();
  }
  // A failed ASSERT leaves only this helper; the calling test goes on with the value unwritten.
  void set_reg(const char16_t* name, const std::u16string& value) {
    ASSERT_EQ(Host_WriteRegString(HKEY_CURRENT_USER, kHostRegistryKey, name, value.c_str()), 1);
  }
  // Starts the environment and the applet as window creation does, without a window.
  void start(const char16_t* argument = u"") {
    // The argument has to be kept first: Host_LoadConfig below is handed the copy in
    // h.start_argument, not the parameter.
    Host_KeepStartArgument(argument);
    HostState& h = Host_State();
    Host_LoadConfig(&h.config, nullptr, nullptr, h.start_argument);
    RECT client{0, 0, 240, 294};
    // 1 when the applet was made, 0 when it was refused; -1 means start() has not run.
    started_ = Host_StartEnvironment(client, h.config);
  }
  // The events the applet saw since the start, after draining the ring.
  Lines drained() {
    // Input waits in the ring until it is pumped, so the recorder's lines are read only
    // afterwards. The prefix tests keep key (0x01), pen (0x05) and size (0x90) events; the lines
    // about making, starting and the argument, such as "0x0006 ...", fall out.
    Host_PumpEvents();
    Lines all = Recorder_Lines(), out;
    for (auto& l : all)
      if (l.rfind("0x01", 0) == 0 || l.rfind("0x05", 0) == 0 || l.rfind("0x90", 0) == 0) out.push_back(l);
    return out;
  }

  platform::test::TempDevice device_;
  int started_ = -1;
};

// An incomplete list keeps only the active flag: "1,3" gives port 0, not 3, with 4800,8,0,1. In a
// complete list with unusable numbers, "1,99,300,5,7,3", the port becomes 2 instead, and the rest
// takes the same defaults. Text that is no number means inactive.
TEST_F(HostHeadless, GpsSettingValues) {
  struct Case {
    const char16_t* value;
    int active, port, baud, data_bits, parity, stop_bits;
  } cases[] = {
      {u"1,3,9600,8,0,1", 1, 3, 9600, 8, 0, 1},
      {u"1", 1, 0, 4800, 8, 0, 1},
      {u"0,3,9600,8,0,1", 0, 3, 9600, 8, 0, 1},
      {u"1,3", 1, 0, 4800, 8, 0, 1},
      {u"garbage", 0, 0, 4800, 8, 0, 1},
      {u"1,99,300,5,7,3", 1, 2, 4800, 8, 0, 1},
  };
  for (auto& c : cases) {
    // Copying unit by unit into a narrow string is enough here because the case values are plain
    // ASCII.
    SCOPED_TRACE(std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value)));
    set_reg(u"GPSSetting", c.value);
    start();
    EnvContext* env = Host_State().env;
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->gps_active, c.active);
    EXPECT_EQ(env->gps_serial.port, c.port);
    EXPECT_EQ(env->gps_serial.baud, c.baud);
    EXPECT_EQ(env->gps_serial.data_bits, c.data_bits);
    EXPECT_EQ(env->gps_serial.parity, c.parity);
    EXPECT_EQ(env->gps_serial.stop_bits, c.stop_bits);
    // Stopped on each turn, so that the next start() builds an environment from the next value.
    Host_StopEnvironment();
  }
}

TEST_F(HostHeadless, MissingGpsSettingIsInactiveWithDefaults) {
  start();
  EnvContext* env = Host_State().env;
  EXPECT_EQ(env->gps_active, 0);
  EXPECT_EQ(env->gps_serial.port, 0);
  EXPECT_EQ(env->gps_serial.baud, 4800);
}

// The configuration and the environment differ on purpose for a missing or empty value: the first
// keeps "", the second gets ".\". A given folder ends in exactly one backslash in both, whether or
// not the value had one.
TEST_F(HostHeadless, DataDirValues) {
  struct Case {
    const char16_t* value;  // null: no value
    const char* config;
    const char* env;
  } cases[] = {
      {u"\\Storage Card\\Nav", "\\Storage Card\\Nav\\", "\\Storage Card\\Nav\\"},
      {u"\\Storage Card\\Nav\\", "\\Storage Card\\Nav\\", "\\Storage Card\\Nav\\"},
      {nullptr, "", ".\\"},
      {u"", "", ".\\"},
  };
  for (auto& c : cases) {
    HKEY key;
    // The value of the previous turn has to go, or the null case would read it. If the key cannot
    // be opened there is nothing to delete.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kHostRegistryKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, u"DataDir");
      RegCloseKey(key);
    }
    if (c.value) set_reg(u"DataDir", c.value);
    start();
    EXPECT_STREQ(Host_State().config.data_dir, c.config);
    EXPECT_STREQ(Host_State().env->data_dir, c.env);
    Host_StopEnvironment();
  }
  // 127 characters are read; 128 or more count as missing.
  std::u16string longest(127, u'd'), too_long(128, u'd');
  set_reg(u"DataDir", longest);
  char out[260];
  EXPECT_EQ(Host_ReadRegString(HKEY_CURRENT_USER, kHostRegistryKey, u"DataDir", out, sizeof out), 127);
  set_reg(u"DataDir", too_long);
  EXPECT_EQ(Host_ReadRegString(HKEY_CURRENT_USER, kHostRegistryKey, u"DataDir", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  // The result tells the cases apart: the length for a value that was read, 0 with an empty string
  // for one that is too long, -1 for a key that does not exist.
  EXPECT_EQ(Host_ReadRegString(HKEY_CURRENT_USER, u"Software\\Nobody", u"DataDir", out, sizeof out), -1);
}

TEST_F(HostHeadless, MviewerBarFromTheDataDirectoryUnlessItIsEmpty) {
  set_reg(u"DataDir", u"\\Storage Card\\Nav");
  device_.write_file("Storage Card/Nav/mviewer.bar", "");
  start();
  const ResPackage& empty = Host_State().env->packages[0];
  EXPECT_STREQ(empty.name, "mviewer.bar");
  EXPECT_EQ(Host_State().mviewer_bar, nullptr) << "an empty file counts as missing";
  // The same pointer, not just equal bytes: slot 0 still refers to the built-in package.
  EXPECT_EQ(empty.image, Host_BuiltInPackage(0).image);
  Host_StopEnvironment();
  // The literal is split because a \x escape takes in every hex digit that follows, and a, b and c
  // are hex digits. The file is 1 + 3 = 4 bytes long.
  device_.write_file("Storage Card/Nav/mviewer.bar", "\x1A" "abc");
  start();
  // Fetched again rather than reusing the earlier reference, which belonged to the environment
  // that was stopped.
  const ResPackage& read = Host_State().env->packages[0];
  ASSERT_NE(Host_State().mviewer_bar, nullptr);
  EXPECT_EQ(read.image, Host_State().mviewer_bar);
  EXPECT_EQ(read.size, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.image), read.size), "\x1A" "abc");
  // The file replaces the image in slot 0 and adds no slot, so the count stays 8 and the last name
  // stays in place 7.
  EXPECT_EQ(Host_State().env->package_count, 8u);
  EXPECT_STREQ(Host_State().env->packages[7].name, "naviparts6.bar");
  // A navigation skin in the data directory takes its built-in copy's place the same way.
  Host_StopEnvironment();
  device_.write_file("Storage Card/Nav/naviparts5.bar", "\x1A" "skin");
  start();
  const ResPackage& skin = Host_State().env->packages[6];
  EXPECT_STREQ(skin.name, "naviparts5.bar");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(skin.image), skin.size), "\x1A" "skin");
  // The neighbouring slot has no file in the folder and keeps its built-in image, so replacement
  // goes package by package.
  EXPECT_EQ(Host_State().env->packages[5].image, Host_BuiltInPackage(5).image);
}

TEST_F(HostHeadless, LongCommandLineKeeps2047UnitsWithin2047Bytes) {
  std::u16string line(3000, u'a');
  // Blanks at 0, 7, 14 and so on show that the argument is neither split at a blank nor trimmed at
  // its front.
  for (std::size_t i = 0; i < line.size(); i += 7) line[i] = u' ';
  start(line.c_str());
  HostState& h = Host_State();
  EXPECT_EQ(std::u16string(h.start_argument), line.substr(0, 2047));
  EXPECT_EQ(std::strlen(h.config.start_argument), 2047u);
  EXPECT_EQ(std::string(h.config.start_argument), std::string(line.begin(), line.begin() + 2047));
  Lines lines = Recorder_Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "0x0006 0x0000 arg=\"" + std::string(h.config.start_argument) + "\"");
}

TEST_F(HostHeadless, DoubleByteStartArgumentIsCutBetweenCharacters) {
  // 'x' then double-byte characters: 1 + 2 x 1023 = 2047 bytes; the 1024th would not fit.
  std::u16string line = u"x" + std::u16string(2046, u'\u5730');
  // The line is 1 + 2046 = 2047 units long, so the limit on units cuts nothing; only the limit on
  // bytes does.
  start(line.c_str());
  const char* converted = Host_State().config.start_argument;
  EXPECT_EQ(std::strlen(converted), 2047u);
  char16_t back[2048];
  // 'x' and 1023 whole characters come back. The count leaves out the terminator, and half a
  // character at the end would have spoiled it.
  EXPECT_EQ(Helper_AnsiToWide(converted, -1, back, 2048), 1024);
}

TEST_F(HostHeadless, StartSendsTheStartEventThenTheArgument) {
  start(u"_top");
  EXPECT_EQ(started_, 1);
  EXPECT_EQ(Recorder_Lines(), (Lines{"made clsid=0x01013284", "0x0000 0x0000 start clsid=0x01013284 arg=\"_top\"",
                                     "0x0006 0x0000 arg=\"_top\""}));
  Host_StopEnvironment();
  Lines lines = Recorder_Lines();
  // Stopping sends the applet event 0x0001 first and releases it after that, so it can still act
  // on the stop.
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"0x0001 0x0000 0x00000000", "released"}));
  EXPECT_EQ(Host_State().env, nullptr);
  EXPECT_EQ(Host_State().applet, nullptr);
  Host_StopEnvironment();  // a second WM_DESTROY finds nothing to release
}

TEST_F(HostHeadless, StartAnsweredWithZeroSendsNoArgument) {
  // The answer must be set before start(), because the start event is sent during it. The two
  // lines expected are the making and the start event.
  Recorder_SetAnswer(EVT_APP_START, 0);
  start(u"x");
  EXPECT_EQ(started_, 1);
  EXPECT_EQ(Recorder_Lines().size(), 2u);
  // Digits map upwards from 0xE021 for '0', so '5' gives 0xE026.
  Host_OnKeyDown('5', 1);
  EXPECT_EQ(drained(), (Lines{"0x0100 0xE026 0x00000000"})) << "the applet stays and gets later events";
}

// A refused applet makes the start report 0, yet the environment stays and TearDown has to stop
// it. Key handling then returns 0, meaning not handled, and neither the key nor the pen leaves an
// event.
TEST_F(HostHeadless, RefusedAppletLeavesTheEnvironmentAndIgnoresInput) {
  Recorder_SetRefuse(true);
  start(u"x");
  EXPECT_EQ(started_, 0);
  EXPECT_NE(Host_State().env, nullptr);
  EXPECT_EQ(Host_OnKeyDown('5', 1), 0);
  Host_OnPenDown(0x00030004);
  EXPECT_TRUE(drained().empty());
}

TEST_F(HostHeadless, KeysBecomeEvents) {
  start();
  // Each press gives an 0x0100 event and each release an 0x0102 event. Backspace and Escape share
  // 0xE030. The repeat count of 5 in Down's key data still gives a single press.
  struct Key {
    WPARAM vk;
    LPARAM down, up;
  } keys[] = {{'0', 1, static_cast<LPARAM>(0xC0000001u)},
              {VK_F1, 1, 0},
              {VK_F8, 1, 0},
              {VK_F9, 1, 0},
              {VK_F21, 1, 0},
              {VK_LEFT, 1, 0},
              {VK_DOWN, 5, 0},
              {VK_BACK, 1, 0},
              {VK_ESCAPE, 1, 0},
              {VK_RETURN, 1, 0}};
  for (auto& k : keys) {
    EXPECT_EQ(Host_OnKeyDown(k.vk, k.down), 1) << k.vk;
    Host_OnKeyUp(k.vk, k.up);
  }
  // A letter has no key code here: the press is reported as not handled and neither call adds a
  // line.
  EXPECT_EQ(Host_OnKeyDown('A', 1), 0);
  Host_OnKeyUp('A', 0);
  EXPECT_EQ(drained(), (Lines{"0x0100 0xE021 0x00000000", "0x0102 0xE021 0x00000000", "0x0100 0xE036 0x00000000",
                              "0x0102 0xE036 0x00000000", "0x0100 0xE02B 0x00000000", "0x0102 0xE02B 0x00000000",
                              "0x0100 0xE02C 0x00000000", "0x0102 0xE02C 0x00000000", "0x0100 0xE165 0x00000000",
                              "0x0102 0xE165 0x00000000", "0x0100 0xE033 0x00000000", "0x0102 0xE033 0x00000000",
                              "0x0100 0xE032 0x00000000", "0x0102 0xE032 0x00000000", "0x0100 0xE030 0x00000000",
                              "0x0102 0xE030 0x00000000", "0x0100 0xE030 0x00000000", "0x0102 0xE030 0x00000000",
                              "0x0100 0xE035 0x00000000", "0x0102 0xE035 0x00000000"}));
}

// Up's release with this key data gives no event, and neither does the Return press after it,
// although the same press is reported in KeysBecomeEvents. Return's release carries the same key
// data as Up's and does arrive.
TEST_F(HostHeadless, UpWithKeyData1ArrivesAsThePrefixRuleSays) {
  start();
  Host_OnKeyDown(VK_UP, 1);
  Host_OnKeyUp(VK_UP, static_cast<LPARAM>(0xC0000001u));
  Host_OnKeyDown(VK_RETURN, 1);
  Host_OnKeyUp(VK_RETURN, static_cast<LPARAM>(0xC0000001u));
  EXPECT_EQ(drained(), (Lines{"0x0100 0xE031 0x00000000", "0x0102 0xE035 0x00000000"}));
}

// Tab counts as Down (0xE032). One character yields both a press and a release: '#' the code of
// F9, '*' that of F8, 'c' that of Backspace. The repeated 'C' and the unmapped 'x' yield nothing.
TEST_F(HostHeadless, TabAndCharacters) {
  start();
  EXPECT_EQ(Host_OnKeyDown(VK_TAB, 1), 1);
  Host_OnKeyUp(VK_TAB, 0);
  Host_OnChar('#', 1);
  Host_OnChar('*', 1);
  Host_OnChar('c', 1);
  Host_OnChar('C', 1 | (1 << 30));  // auto-repeat
  Host_OnChar('x', 1);
  EXPECT_EQ(drained(), (Lines{"0x0100 0xE032 0x00000000", "0x0102 0xE032 0x00000000", "0x0100 0xE02C 0x00000000",
                              "0x0102 0xE02C 0x00000000", "0x0100 0xE02B 0x00000000", "0x0102 0xE02B 0x00000000",
                              "0x0100 0xE030 0x00000000", "0x0102 0xE030 0x00000000"}));
}

// The distance is taken from the last reported point, not from the last move, and compared as a
// square: 5 x 5 = 25 is just enough. Events carry x in the high half and y in the low half, the
// reverse of MAKELPARAM(x, y): (10, 20) becomes 0x000A0014.
TEST_F(HostHeadless, PenMovesBelowFivePixelsAreDropped) {
  start();
  Host_OnPenDown(MAKELPARAM(10, 20));
  Host_OnPenMove(MK_LBUTTON, MAKELPARAM(14, 23));  // 16 + 9 = 25: reported
  Host_OnPenMove(MK_LBUTTON, MAKELPARAM(18, 25));  // 16 + 4 = 20: dropped
  Host_OnPenMove(0, MAKELPARAM(40, 40));           // button up: dropped
  // The release reports its own position, (18, 25) = 0x00120019, even though the move to that
  // point was dropped.
  Host_OnPenUp(MAKELPARAM(18, 25));
  EXPECT_EQ(drained(), (Lines{"0x0504 0x0000 0x000A0014", "0x0505 0x0000 0x000E0017", "0x0506 0x0000 0x00120019"}));
  EXPECT_EQ(Host_State().pen, 0x7FFFFFFFu);
}

}  // namespace

namespace {

// Stand for the dialog's outcome: 1 means the settings were changed and leads to the restart, 2
// means cancelled and does not.
int settings_changed(HWND) { return 1; }
int settings_cancelled(HWND) { return 2; }
int status_opened = 0;
void status_dialog(HWND) { ++status_opened; }

std::vector<nlohmann::json> journal_events(const platform::Device& device, const std::string& name) {
  std::vector<nlohmann::json> out;
  // A record without an "event" field reads as an empty name, so it is passed over instead of
  // raising an error.
  for (auto& record : platform::read_journal(device))
    if (record.value("event", "") == name) out.push_back(record);
  return out;
}

// The environment is never started here, so the folder in the expected path comes from the DataDir
// value in the registry.
TEST_F(HostHeadless, GpsSettingsChangedRestartsTheProgramFromTheDataDirectory) {
  ASSERT_TRUE(device_.device().update_setting("programs", "Roventa.exe", "${bin}/standin"));
  device_.write_file("Storage Card/Nav/Roventa.exe", "");
  set_reg(u"DataDir", u"\\Storage Card\\Nav");
  EXPECT_EQ(Host_CallNativeFunction(nullptr, "?name=gpsset"), 0) << "no dialog registered";
  HostGpsDialogs cancelled{settings_cancelled, status_dialog};
  Host_SetGpsDialogs(&cancelled);
  EXPECT_EQ(Host_CallNativeFunction(nullptr, "?name=gpsset"), 1);
  // The status dialog gives 0, the same as an unknown name, so the counter is what proves that it
  // opened.
  EXPECT_EQ(Host_CallNativeFunction(nullptr, "?name=satinfo"), 0);
  EXPECT_EQ(status_opened, 1);
  EXPECT_EQ(Host_CallNativeFunction(nullptr, "?name=other"), 0);
  HostGpsDialogs changed{settings_changed, status_dialog};
  Host_SetGpsDialogs(&changed);
  // The restart message is shown first; the person presses OK.
  std::atomic<bool> answered{false};
  // The call below does not return until its message box is answered, so another thread has to
  // press OK. It tries every 10 ms because the box may not be up yet, and gives up after 30
  // seconds.
  std::thread person([&] {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !answered && std::chrono::steady_clock::now() < deadline;) {
      answered = platform::controls::answer_message_box(IDOK);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  EXPECT_EQ(Host_CallNativeFunction(nullptr, "?name=gpsset"), 1);
  person.join();
  EXPECT_TRUE(answered);
  Host_SetGpsDialogs(nullptr);
  auto boxes = journal_events(device_.device(), "message_box");
  // One box in all: the cancelled round before showed none.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"], "\u30A2\u30D7\u30EA\u3092\u518D\u8D77\u52D5\u3057\u307E\u3059");
  EXPECT_EQ(boxes[0]["caption"], "Roventa");
  std::vector<nlohmann::json> starts;
  // The started program writes its journal record in its own time, so the journal is read
  // repeatedly until the record appears or 30 seconds pass.
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       starts.empty() && std::chrono::steady_clock::now() < deadline;) {
    starts = journal_events(device_.device(), "standin.start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(starts.size(), 1u) << "only the changed settings restart";
  EXPECT_EQ(starts[0]["path"], "\\Storage Card\\Nav\\Roventa.exe");
  EXPECT_EQ(starts[0]["command_line"], "_top");
}

TEST_F(HostHeadless, AppKeyTargetIsTheProgramNamedByTheShellKey) {
  char16_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::u16string path(module);
  // If the path has no backslash, npos + 1 wraps to 0 and the whole path is taken as the file
  // name.
  std::u16string file = path.substr(path.find_last_of(u'\\') + 1);
  ASSERT_FALSE(file.empty());
  const char16_t* key = u"SOFTWARE\\Microsoft\\Shell\\Keys\\40C1";
  EXPECT_EQ(Host_IsAppKeyTarget(), 0);
  // The folder is fixed text and not the module's own, and the path is in quotes: the match goes
  // by file name, with the quotes left out of it.
  ASSERT_EQ(Host_WriteRegString(HKEY_LOCAL_MACHINE, key, u"", (u"\"\\Program Files\\" + file + u"\"").c_str()), 1);
  EXPECT_EQ(Host_IsAppKeyTarget(), 1);
  ASSERT_EQ(Host_WriteRegString(HKEY_LOCAL_MACHINE, key, u"", u"\\Windows\\other.exe"), 1);
  EXPECT_EQ(Host_IsAppKeyTarget(), 0);
}

}  // namespace
