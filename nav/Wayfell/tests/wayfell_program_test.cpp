// The program Wayfell with the recording applet on a temporary device, driven as a person
// would: started through the device, keys and taps sent with the device tool, the applet's
// event list read back from the device file the recorder writes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/device/journal.h"
#include "platform/server/device_screen.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/temp_device.h"

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;
using platform::test::run_device_tool;
using platform::test::ToolRun;

constexpr const char16_t* kProgram = u"\\Program Files\\Wayfell\\Wayfell.exe";

class WayfellProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.device().update_setting("programs", "\\Program Files\\Wayfell\\Wayfell.exe",
                                                "${bin}/wayfell_recorder"));
  }
  void TearDown() override {
    for (HANDLE process : processes_) {
      if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        if (HWND w = FindWindowW(u"Wayfell", u"Tripvane")) PostMessageW(w, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process, 20'000) == WAIT_TIMEOUT) TerminateProcess(process, 1);
      }
      CloseHandle(process);
    }
  }

  HANDLE start(const std::u16string& command_line) {
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessW(kProgram, command_line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &info));
    CloseHandle(info.hThread);
    processes_.push_back(info.hProcess);
    return info.hProcess;
  }
  // The running copy's window, once it is there (null after 30 s).
  HWND window_of_running_copy(HWND other_than = nullptr) {
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      HWND w = FindWindowW(u"Wayfell", u"Tripvane");
      if (w && w != other_than) return w;
      std::this_thread::sleep_for(20ms);
    }
    return nullptr;
  }
  // True once a message box is shown on the device (false after 30 s).
  static bool message_box_shown() {
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      if (auto list = platform::server::device_windows())
        for (const auto& w : *list)
          if (w.visible && platform::equal_nocase(w.class_name, u"MessageBox")) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  Lines log() {
    run_device_tool({"sync"});
    Lines lines;
    std::ifstream in(device_.fs() / "Temp" / "recorder.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The events after the start records (made, start, screen size ...), from `from` on.
  static Lines input_events(const Lines& all) {
    Lines out;
    for (auto& l : all)
      if (l.rfind("0x01", 0) == 0 || l.rfind("0x05", 0) == 0) out.push_back(l);
    return out;
  }
  Lines wait_for_lines(std::size_t count) {
    Lines lines;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      lines = log();
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(20ms);
    }
    return lines;
  }

  platform::test::TempDevice device_;
  std::vector<HANDLE> processes_;
};

TEST_F(WayfellProgram, ScriptedInputGivesTheEventListsOfTheEdgeCases) {
  start(u"");
  HWND window = window_of_running_copy();
  ASSERT_NE(window, nullptr);
  wait_for_lines(3);
  // Up with key data 1, its release with 0xC0000001, then Select: a press of KEY_UP in place
  // of the press of Select, then the release of KEY_SELECT.
  EXPECT_EQ(run_device_tool({"key", "up", "--down", "--data", "1"}).status, 0);
  EXPECT_EQ(run_device_tool({"key", "up", "--up", "--data", "0xC0000001"}).status, 0);
  EXPECT_EQ(run_device_tool({"key", "return"}).status, 0);
  // Shift+Tab: a press and a release of KEY_UP; Shift+5: nothing.
  EXPECT_EQ(run_device_tool({"key", "tab", "--shift"}).status, 0);
  EXPECT_EQ(run_device_tool({"key", "5", "--shift"}).status, 0);
  // The pen: down at a tap, moves of (4,3) and (4,2) from there, up.
  EXPECT_EQ(run_device_tool({"tap", "10", "50"}).status, 0);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
  PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(104, 103));
  PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(108, 105));
  PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(108, 105));
  // Soft-key commands: 40003 gives nothing, 40000 a press of KEY_SOFT1 without a release.
  PostMessageW(window, WM_COMMAND, 40003, 0);
  PostMessageW(window, WM_COMMAND, 40000, 0);
  Lines events = input_events(wait_for_lines(3 + 10));
  EXPECT_EQ(events, (Lines{"0x0100 0xE031 0x00000000", "0x0102 0xE035 0x00000000", "0x0100 0xE031 0x00000000",
                           "0x0102 0xE031 0x00000000", "0x0504 0x0000 0x000A0018", "0x0506 0x0000 0x000A0018",
                           "0x0504 0x0000 0x00640064", "0x0505 0x0000 0x00680067", "0x0506 0x0000 0x006C0069",
                           "0x0100 0xE036 0x00000000"}));
}

// The soft-key bar never takes the keys: after a tap on the left soft key (its command reaches
// the applet) the next key goes to the program as before.
TEST_F(WayfellProgram, ATapOnASoftKeyLeavesTheKeysWithTheProgram) {
  start(u"");
  ASSERT_NE(window_of_running_copy(), nullptr);
  wait_for_lines(3);
  EXPECT_EQ(run_device_tool({"tap", "60", "307"}).status, 0);
  EXPECT_EQ(run_device_tool({"key", "1"}).status, 0);
  EXPECT_EQ(input_events(wait_for_lines(4 + 3)),
            (Lines{"0x0100 0xE036 0x00000000", "0x0100 0xE022 0x00000000", "0x0102 0xE022 0x00000000"}));
}

TEST_F(WayfellProgram, HeldKeyIsReleasedWhenTheWindowIsDeactivated) {
  start(u"");
  HWND window = window_of_running_copy();
  ASSERT_NE(window, nullptr);
  wait_for_lines(3);
  EXPECT_EQ(run_device_tool({"key", "return", "--down"}).status, 0);
  PostMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(input_events(wait_for_lines(5)), (Lines{"0x0100 0xE035 0x00000000", "0x0102 0xE035 0x00000000"}));
}

TEST_F(WayfellProgram, HardwareApplicationKeyClosesTheProgram) {
  HANDLE process = start(u"");
  ASSERT_NE(window_of_running_copy(), nullptr);
  wait_for_lines(3);
  EXPECT_EQ(run_device_tool({"key", "0xC1", "--down"}).status, 0);
  ASSERT_EQ(WaitForSingleObject(process, 30'000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 99;
  GetExitCodeProcess(process, &code);
  EXPECT_EQ(code, 0u);
  Lines lines = log();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"0x0001 0x0000 0x00000000", "released"}));
}

TEST_F(WayfellProgram, TooLittleMemoryShowsTheMessageAndEnds) {
  ASSERT_TRUE(device_.device().update_setting("system", "memory_available", "4194303"));
  HANDLE process = start(u"x");
  // The box is in the journal before it is on the screen: wait until it can be answered.
  ASSERT_TRUE(message_box_shown());
  std::vector<nlohmann::json> boxes;
  for (auto& r : platform::read_journal(device_.device()))
    if (r.value("event", "") == "message_box") boxes.push_back(r);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["caption"], "MESSAGE");
  EXPECT_EQ(boxes[0]["text"], "為使用這個應用軟件所需要的內存不夠。\n結束應用軟件。");
  EXPECT_EQ(FindWindowW(u"Wayfell", u"Tripvane"), nullptr) << "no main window";
  EXPECT_EQ(run_device_tool({"answer", "ok"}).status, 0);
  ASSERT_EQ(WaitForSingleObject(process, 30'000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 99;
  GetExitCodeProcess(process, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(std::filesystem::exists(device_.fs() / "Temp" / "recorder.log")) << "no applet was made";
}

TEST_F(WayfellProgram, SecondStartWithoutArgumentBringsTheFirstToTheFront) {
  HANDLE first = start(u"");
  HWND window = window_of_running_copy();
  ASSERT_NE(window, nullptr);
  ToolRun second = run_device_tool({"run", "\\Program Files\\Wayfell\\Wayfell.exe"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.output, "exit code 0\n");
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the first keeps running";
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(FindWindowW(u"Wayfell", u"Tripvane"), window);
}

TEST_F(WayfellProgram, SecondStartWithArgumentClosesTheFirstAndTakesTheArgument) {
  HANDLE first = start(u"");
  HWND window = window_of_running_copy();
  ASSERT_NE(window, nullptr);
  wait_for_lines(3);
  std::filesystem::remove(device_.fs() / "Temp" / "recorder.log");
  start(u"route  \"home\"");
  EXPECT_EQ(WaitForSingleObject(first, 30'000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 99;
  GetExitCodeProcess(first, &code);
  EXPECT_EQ(code, 0u);
  ASSERT_NE(window_of_running_copy(window), nullptr);
  Lines lines = wait_for_lines(4);
  std::erase_if(lines, [](const std::string& l) { return l.rfind("0x0001", 0) == 0 || l == "released"; });
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "made clsid=0x01013284");
  EXPECT_EQ(lines[1], "0x0000 0x0000 start clsid=0x01013284 arg=\"route  \"home\"\"");
  EXPECT_EQ(lines[2], "0x0006 0x0000 arg=\"route  \"home\"\"");
}

TEST_F(WayfellProgram, LongCommandLineIsKeptAsItsFirst2047Characters) {
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) text += std::to_string(i % 10);
  start(std::u16string(text.begin(), text.end()));
  ASSERT_NE(window_of_running_copy(), nullptr);
  Lines lines = wait_for_lines(3);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "0x0006 0x0000 arg=\"" + text.substr(0, 2047) + "\"");
}

}  // namespace
