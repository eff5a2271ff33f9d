// The whole reader from the keys alone on a temporary device: the main window's menu opens each
// of its dialogs once and each closes again with its soft keys, back to the main window; Delete
// asks first, the article list and the page are reached and left with keys, Exit closes the window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/tests/service_test_support.h"
#include "platform/base/text.h"
#include "platform/device/journal.h"
#include "platform/server/device_screen.h"
#include "platform/testing/device_tool.h"

namespace {

using platform::server::DeviceWindow;
using platform::test::run_device_tool;



bool Eventually(const std::function<bool()>& done, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class ReaderFromKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    service_test::InstallReaderWithTickerStorage(dev.device());
  }
  void TearDown() override {
    if (HasFailure())
      for (auto& record : platform::read_journal(dev.device()))
        if (record.value("event", "") == "message_box") std::cerr << record.dump() << "\n";
    if (const DWORD thread = service_test::ShareBlockNow().serviceThreadId) PostThreadMessageW(thread, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Eventually([] { return service_test::ShareBlockNow().serviceThreadId == 0; }, 30000));
  }

  static void Settle() { ASSERT_TRUE(platform::server::sync_programs(u"Fenmoor")); }
  static void Key(const std::string& key) {
    ASSERT_EQ(run_device_tool({"key", key}).status, 0) << key;
    Settle();
  }
  // The device's foreground window when it is one of the reader's (not its soft-key bar).
  static std::optional<DeviceWindow> Front() {
    if (auto all = platform::server::device_windows())
      for (auto& w : *all)
        if (w.visible && w.foreground && w.class_name != u"SoftKeyBar" &&
            w.program.find(u"Fenmoor") != std::u16string::npos)
          return w;
    return std::nullopt;
  }
  static std::string Describe() {
    auto w = Front();
    return w ? platform::utf16_to_utf8(w->class_name) + " \"" + platform::utf16_to_utf8(w->title) + "\"" : "none";
  }
  // Item `item` of the right soft key's menu (0: the first; the separator is passed over).
  static void Menu(int item) {
    Key("soft2");
    for (int i = 0; i <= item; ++i) Key("down");
    Key("return");
  }

  service_test::ServiceDevice dev{nullptr};
};

TEST_F(ReaderFromKeys, TheMenuOpensEachDialogAndItsSoftKeysCloseIt) {
  ASSERT_EQ(run_device_tool({"start", "Fenmoor"}).status, 0);
  ASSERT_TRUE(Eventually([] { return Front().has_value(); }, 30000));
  Settle();
  const DeviceWindow frame = *Front();
  ASSERT_NE(frame.class_name, u"Dialog");
  struct Step {
    const char* row;  // the key that selects the row the menu is for
    int item;
    const char* name;
    const char* close;  // the soft key that closes it
  } steps[] = {{"down", 1, "new channel", "soft2"}, {nullptr, 2, "new folder", "soft2"},
               {nullptr, 3, "channel properties", "soft2"}, {nullptr, 5, "options", "soft1"},
               {nullptr, 6, "help", "soft1"}, {nullptr, 7, "about", "soft1"},
               // the category: its export, which a channel's menu passes over, and its properties
               {"up", 6, "export", "soft2"}, {nullptr, 3, "category properties", "soft2"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.row) Key(s.row);
    Menu(s.item);
    ASSERT_TRUE(Eventually([] {
      auto w = Front();
      return w && w->class_name == u"Dialog";
    })) << Describe();
    Key(s.close);
    ASSERT_TRUE(Eventually([&] {
      auto w = Front();
      return w && w->window == frame.window;
    })) << Describe();
  }
  Key("down");  // the first channel again
  // Delete asks first; No keeps the channel.
  Menu(4);
  ASSERT_TRUE(Eventually([&] {
    for (auto& record : platform::read_journal(dev.device()))
      if (record.value("event", "") == "message_box") return true;
    return false;
  }));
  ASSERT_EQ(run_device_tool({"answer", "no"}).status, 0);
  ASSERT_TRUE(Eventually([&] {
    auto w = Front();
    return w && w->window == frame.window;
  })) << Describe();
  Settle();
  // The article list of the selected channel and its first article, left with the left key.
  Key("return");
  ASSERT_TRUE(Eventually([] {
    auto w = Front();
    return w && w->class_name == u"Dialog";
  })) << Describe();
  const HWND list = Front()->window;
  // The list's menu: the channel's properties, closed with OK.
  Menu(7);
  ASSERT_TRUE(Eventually([&] {
    auto w = Front();
    return w && w->class_name == u"Dialog" && w->window != list;
  })) << Describe();
  Key("soft1");
  ASSERT_TRUE(Eventually([&] {
    auto w = Front();
    return w && w->window == list;
  })) << Describe();
  Key("return");
  ASSERT_TRUE(Eventually([&] {
    auto w = Front();
    return w && w->class_name == u"Dialog" && w->window != list;
  })) << Describe();
  // The page's menu: the article's properties, closed with its key.
  const HWND page = Front()->window;
  Menu(11);
  ASSERT_TRUE(Eventually([&] {
    auto w = Front();
    return w && w->class_name == u"Dialog" && w->window != page;
  })) << Describe();
  Key("soft1");
  ASSERT_TRUE(Eventually([&] {
    auto w = Front();
    return w && w->window == page;
  })) << Describe();
  Key("soft1");
  ASSERT_TRUE(Eventually([&] {
    auto w = Front();
    return w && w->window == list;
  })) << Describe();
  Key("soft1");
  ASSERT_TRUE(Eventually([&] {
    auto w = Front();
    return w && w->window == frame.window;
  })) << Describe();
  // The channel is still there: its list opens again from the same row.
  Key("return");
  ASSERT_TRUE(Eventually([] {
    auto w = Front();
    return w && w->class_name == u"Dialog";
  })) << Describe();
  Key("soft1");
  ASSERT_TRUE(Eventually([&] {
    auto w = Front();
    return w && w->window == frame.window;
  })) << Describe();
  // Exit (the channel's menu passes over Export) closes the main window.
  Key("soft2");
  for (int i = 0; i <= 8; ++i) Key("down");
  ASSERT_EQ(run_device_tool({"key", "return"}).status, 0);
  EXPECT_TRUE(Eventually([&] {
    if (auto all = platform::server::device_windows())
      for (auto& w : *all)
        if (w.window == frame.window && w.visible) return false;
    return true;
  }, 30000));
}

// Each dialog that a dialog of the menu opens: the option pages and the ways to add channels
// that need no network; each closes with its soft keys back to the dialog it came from.
TEST_F(ReaderFromKeys, TheDialogsOfTheMenusDialogsOpenAndCloseWithTheirSoftKeys) {
  ASSERT_EQ(run_device_tool({"start", "Fenmoor"}).status, 0);
  ASSERT_TRUE(Eventually([] { return Front().has_value(); }, 30000));
  Settle();
  const DeviceWindow frame = *Front();
  Key("down");
  struct Inner {
    int item;         // the dialog of the main menu
    const char* open;  // the soft key that opens the selected row
    int row;          // the row of that dialog
    const char* name;
    const char* close;   // the soft key that closes the inner dialog
    const char* finish;  // the soft key that closes the outer one
  } steps[] = {{5, "return", 0, "general", "soft2", "soft1"},
               {5, "return", 1, "ticker and reading", "soft2", "soft1"},
               {5, "return", 2, "storage", "soft1", "soft1"},
               {1, "soft1", 1, "import", "soft2", "soft2"},
               {1, "soft1", 2, "download", "soft2", "soft2"},
               {1, "soft1", 3, "feed address", "soft2", "soft2"}};
  for (const Inner& s : steps) {
    SCOPED_TRACE(s.name);
    Menu(s.item);
    ASSERT_TRUE(Eventually([] {
      auto w = Front();
      return w && w->class_name == u"Dialog";
    })) << Describe();
    const HWND outer = Front()->window;
    for (int i = 0; i < s.row; ++i) Key("down");
    Key(s.open);
    ASSERT_TRUE(Eventually([&] {
      auto w = Front();
      return w && w->class_name == u"Dialog" && w->window != outer;
    })) << Describe();
    Key(s.close);
    ASSERT_TRUE(Eventually([&] {
      auto w = Front();
      return w && w->window == outer;
    })) << Describe();
    Key(s.finish);
    ASSERT_TRUE(Eventually([&] {
      auto w = Front();
      return w && w->window == frame.window;
    })) << Describe();
  }
}

}  // namespace
