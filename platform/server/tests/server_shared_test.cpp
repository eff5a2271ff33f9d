// What programs share through the server besides named objects: memory blocks, processes of
// other programs, and the schedule of user notifications.
#include <signal.h>

#include <cstring>

#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/server/client.h"
#include "platform/server/device_notifications.h"
#include "platform/server/notification_store.h"
#include "platform/server/tests/server_test_support.h"

namespace platform::test {
namespace {

class SharedBlocks : public ServerTest {};

TEST_F(SharedBlocks, TwoProgramsSeeEachOthersWritesAndTheBlockGoesWithThem) {
  PROCESS_INFORMATION a = start(u"map-create _pelmorss_2.1_ a");
  ASSERT_GT(ready_pid("a"), 0);
  PROCESS_INFORMATION b = start(u"map-open _PELMORSS_2.1_");
  EXPECT_EQ(finish(b), 0u);  // B read A's text and wrote its own
  go("a");
  EXPECT_EQ(finish(a), 0u);  // A read B's text
  // Nobody maps it or holds it any more: it is gone.
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"_pelmorss_2.1_"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SharedBlocks, AViewKeepsTheBlockAfterItsHandleIsClosed) {
  HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 3140, u"_pelmorss_0000abcd");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  auto* view = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  std::strcpy(view, "request");
  CloseHandle(h);
  // Size 0 opens an existing block; the existing size counts.
  HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, u"_pelmorss_0000abcd");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto* second = static_cast<char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 3140));
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second, "request");
  EXPECT_EQ(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 3141), nullptr);  // beyond its end
  EXPECT_TRUE(UnmapViewOfFile(second));
  EXPECT_FALSE(UnmapViewOfFile(second));
  CloseHandle(again);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"_pelmorss_0000abcd"), nullptr);
  // Size 0 without a block: nothing to open.
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, u"_pelmorss_0000abcd"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SharedBlocks, RefusalsAndInjectedFailures) {
  struct Case {
    const char* name;
    HANDLE file;
    DWORD protect;
    DWORD size;
    const char16_t* mapping_name;
    DWORD error;
  };
  const Case cases[] = {
      {"a file mapping", reinterpret_cast<HANDLE>(0x1234), PAGE_READWRITE, 16, u"x", ERROR_NOT_SUPPORTED},
      {"unknown protection", INVALID_HANDLE_VALUE, 0x40, 16, u"x", ERROR_INVALID_PARAMETER},
      {"unnamed of size 0", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"injected", INVALID_HANDLE_VALUE, PAGE_READWRITE, 16, u"Fails", ERROR_NOT_ENOUGH_MEMORY},
  };
  inject_fault("mapping.create", ERROR_NOT_ENOUGH_MEMORY, 1, u"fails");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateFileMappingW(c.file, nullptr, c.protect, 0, c.size, c.mapping_name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A read-only block gives no writable view; views start at multiples of 64 KiB.
  HANDLE ro = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 1 << 17, nullptr);
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_READ, 0, 4096, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
  void* tail = MapViewOfFile(ro, FILE_MAP_READ, 0, 65536, 0);
  EXPECT_NE(tail, nullptr);
  UnmapViewOfFile(tail);
  CloseHandle(ro);
  // An event's name is not a block's.
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"Peer.Name");
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, u"Peer.Name"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(e);
}

class OtherPrograms : public ServerTest {};

TEST_F(OtherPrograms, AThirdProgramOpensWaitsForAndReadsTheExitOfAnother) {
  PROCESS_INFORMATION first = start(u"wait slow 42");
  ASSERT_GT(ready_pid("slow"), 0);
  PROCESS_INFORMATION third = start(u"open-wait " + utf8_to_utf16(std::to_string(first.dwProcessId)) + u" seen");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  go("slow");
  EXPECT_EQ(finish(third), 42u);
  EXPECT_EQ(wait_for("peer-seen.txt"), "42");
  const DWORD ended = first.dwProcessId;
  EXPECT_EQ(finish(first), 42u);
  // Nobody holds it now: its id names nothing, and no later program gets it.
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, ended), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  for (int i = 0; i < 3; ++i) {
    PROCESS_INFORMATION later = start(u"exit");
    EXPECT_NE(later.dwProcessId, ended);
    EXPECT_GT(later.dwProcessId, ended);
    finish(later);
  }
}

TEST_F(OtherPrograms, AHungProgramIsTerminatedByIdFromAnother) {
  PROCESS_INFORMATION hung = start(u"wait hung 0");
  const pid_t host = ready_pid("hung");
  ASSERT_GT(host, 0);
  PROCESS_INFORMATION killer =
      start(u"terminate " + utf8_to_utf16(std::to_string(hung.dwProcessId)) + u" 4294967041");  // -255
  EXPECT_EQ(finish(killer), 0u);
  EXPECT_EQ(finish(hung), static_cast<DWORD>(-255));
  EXPECT_TRUE(gone_within(host, std::chrono::seconds(10)));
  // This test process is a program of the device too: another may open it.
  HANDLE self = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(WaitForSingleObject(self, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(self, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  CloseHandle(self);
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0x7FFFFFF0), nullptr);
}

TEST_F(OtherPrograms, AProgramKilledFromOutsideEndsWithItsSignal) {
  PROCESS_INFORMATION p = start(u"wait outside 0");
  const pid_t host = ready_pid("outside");
  ASSERT_EQ(::kill(host, SIGTERM), 0);
  EXPECT_EQ(finish(p), 128u + SIGTERM);
}

class Notifications : public ServerTest {
 protected:
  static SYSTEMTIME local_in(std::int64_t seconds) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::int64_t ms = 0;
    systemtime_local_to_unix_ms(now, ms);
    return unix_ms_to_systemtime_local(ms + seconds * 1000);
  }

  HANDLE set(DWORD type, const char16_t* app, const char16_t* args, std::int64_t seconds, HANDLE replace = nullptr) {
    std::u16string a = app, b = args ? args : u"";
    CE_NOTIFICATION_TRIGGER t{};
    t.dwSize = CE_NOTIFICATION_TRIGGER_PHONE_SIZE;
    t.dwType = type;
    t.dwEvent = type == CNT_EVENT ? NOTIFICATION_EVENT_SYNC_END : 0;
    t.lpszApplication = a.data();
    t.lpszArguments = args ? b.data() : nullptr;
    // One reading of the clock for both ends: two readings are apart on a busy machine.
    t.stStartTime = local_in(seconds);
    std::int64_t start_ms = 0;
    systemtime_local_to_unix_ms(t.stStartTime, start_ms);
    t.stEndTime = unix_ms_to_systemtime_local(start_ms + 10'000);
    return CeSetUserNotificationEx(replace, &t, nullptr);
  }

  // Waits for the journal's start of the peer with this command line.
  bool started_with(const std::string& command_line) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      for (auto& e : events("process.start"))
        if (e.value("path", "") == kPeerBareUtf8 && e.value("command_line", "") == command_line) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(Notifications, ATimedNotificationStartsItsProgramAfterItsSetterEnded) {
  // The setter is the only program of the device, and it ends at once.
  EXPECT_EQ(wait_host(spawn_host(std::string("notify 2 ") + kPeerBareUtf8 + " AppRunAtTime")), 0);
  EXPECT_TRUE(started_with("AppRunAtTime"));
  EXPECT_EQ(wait_for("peer-started.txt"), "AppRunAtTime");
  // Fired once: it left the schedule.
  DWORD needed = 99;
  EXPECT_TRUE(CeGetUserNotificationHandles(nullptr, 0, &needed));
  EXPECT_EQ(needed, 0u);
}

TEST_F(Notifications, OnesThatCameDueWhileNoServerRanFireWhenOneStarts) {
  // Set an hour ahead through a server, which then goes before it is due.
  EXPECT_EQ(wait_host(spawn_host(std::string("notify 3600 ") + kPeerBareUtf8 + " AppRunAfterSync")), 0);
  const pid_t server = server_pid();
  ASSERT_GT(server, 0);
  ::kill(server, SIGKILL);
  ASSERT_TRUE(gone_within(server, std::chrono::seconds(10)));
  EXPECT_TRUE(events("process.start").empty());
  // The hour passes while no server runs: the schedule now holds it with a start in the past.
  server::NotificationStore schedule(device_.root() / "notifications.json");
  schedule.load();
  ASSERT_EQ(schedule.handles().size(), 1u);
  server::NotificationRecord overdue = *schedule.find(schedule.handles()[0]);
  overdue.start = overdue.end = local_in(-60);
  ASSERT_TRUE(schedule.set(overdue));
  // The next program of the device brings a server up; it fires what is overdue.
  EXPECT_EQ(wait_host(spawn_host("ids next")), 0);
  EXPECT_TRUE(started_with("AppRunAfterSync"));
  EXPECT_EQ(wait_for("peer-started.txt"), "AppRunAfterSync");
}

TEST_F(Notifications, FindReplaceAndClear) {
  const char16_t* app = u"\\Program Files\\Fenmoor\\Fenmoor.exe";
  HANDLE timed = set(CNT_PERIOD, app, u"AppRunAtTime", 3600);
  HANDLE sync = set(CNT_EVENT, app, u"AppRunAfterSync", 0);
  HANDLE other = set(CNT_TIME, u"\\Windows\\other.exe", nullptr, 7200);
  ASSERT_NE(timed, nullptr);
  ASSERT_NE(sync, nullptr);
  ASSERT_NE(other, nullptr);

  DWORD needed = 0;
  HANDLE handles[8];
  EXPECT_FALSE(CeGetUserNotificationHandles(handles, 2, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, 3u);
  ASSERT_TRUE(CeGetUserNotificationHandles(handles, 8, &needed));
  // Each one's record reads back (the feed reader's lookup uses a 400-byte buffer).
  int of_app = 0;
  for (DWORD i = 0; i < needed; ++i) {
    BYTE buffer[400];
    DWORD size = 0;
    ASSERT_TRUE(CeGetUserNotification(handles[i], sizeof buffer, &size, buffer));
    auto* info = reinterpret_cast<CE_NOTIFICATION_INFO_HEADER*>(buffer);
    EXPECT_EQ(info->hNotification, handles[i]);
    ASSERT_NE(info->pcent, nullptr);
    if (std::u16string(info->pcent->lpszApplication) == app) {
      ++of_app;
      std::u16string args = info->pcent->lpszArguments;
      EXPECT_TRUE(args == u"AppRunAtTime" || args == u"AppRunAfterSync");
    }
  }
  EXPECT_EQ(of_app, 2);
  BYTE tiny[16];
  DWORD size = 0;
  EXPECT_FALSE(CeGetUserNotification(timed, sizeof tiny, &size, tiny));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_GT(size, sizeof tiny);

  // Replacing keeps the handle; clearing ends it; a cleared handle cannot be replaced.
  EXPECT_EQ(set(CNT_PERIOD, app, u"AppRunAtTime", 1800, timed), timed);
  EXPECT_TRUE(CeClearUserNotification(timed));
  EXPECT_FALSE(CeClearUserNotification(timed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(set(CNT_PERIOD, app, u"AppRunAtTime", 1800, timed), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // One run-at-time request per program; a null time only removes it.
  SYSTEMTIME later = local_in(3600);
  EXPECT_TRUE(CeRunAppAtTime(app, &later));
  EXPECT_TRUE(CeRunAppAtTime(app, &later));
  ASSERT_TRUE(CeGetUserNotificationHandles(handles, 8, &needed));
  EXPECT_EQ(needed, 3u);  // sync, other and one run-at-time
  EXPECT_TRUE(CeRunAppAtTime(app, nullptr));
  ASSERT_TRUE(CeGetUserNotificationHandles(handles, 8, &needed));
  EXPECT_EQ(needed, 2u);

  // Refused triggers, and a failure injected for the feed reader's error branch.
  CE_NOTIFICATION_TRIGGER bad{};
  bad.dwSize = 12;
  EXPECT_EQ(CeSetUserNotificationEx(nullptr, &bad, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(set(CNT_TIME, u"", nullptr, 10), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  inject_fault("notification.set", ERROR_OUTOFMEMORY, 1);
  EXPECT_EQ(set(CNT_TIME, app, nullptr, 10), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_OUTOFMEMORY);
}

TEST_F(Notifications, AnEventStartsEveryProgramRegisteredForItAndTheRegistrationStays) {
  const std::u16string peer = utf8_to_utf16(kPeerBareUtf8);
  ASSERT_NE(set(CNT_EVENT, peer.c_str(), u"AppRunAfterSync", 0), nullptr);
  HANDLE timed = set(CNT_PERIOD, peer.c_str(), u"AppRunAtTime", 3600);
  ASSERT_NE(timed, nullptr);
  // The listing the device tool prints: each one with its trigger.
  auto listed = server::device_notifications();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  int event_triggers = 0;
  for (const auto& n : *listed) {
    EXPECT_EQ(n.application, peer);
    if (n.type == CNT_EVENT) {
      ++event_triggers;
      EXPECT_EQ(n.event, NOTIFICATION_EVENT_SYNC_END);
      EXPECT_EQ(n.arguments, u"AppRunAfterSync");
    } else {
      EXPECT_EQ(n.handle, reinterpret_cast<std::uintptr_t>(timed));
      EXPECT_EQ(n.type, CNT_PERIOD);
      std::int64_t start = 0, end = 0;
      ASSERT_TRUE(systemtime_local_to_unix_ms(n.start, start));
      ASSERT_TRUE(systemtime_local_to_unix_ms(n.end, end));
      EXPECT_EQ(end - start, 10'000);
    }
  }
  EXPECT_EQ(event_triggers, 1);

  // Another event starts nothing; the end of a synchronisation starts the registered program.
  auto none = server::raise_notification_event(NOTIFICATION_EVENT_WAKEUP);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  auto started = server::raise_notification_event(NOTIFICATION_EVENT_SYNC_END);
  ASSERT_TRUE(started);
  EXPECT_EQ(*started, 1u);
  EXPECT_TRUE(started_with("AppRunAfterSync"));
  EXPECT_EQ(wait_for("peer-started.txt"), "AppRunAfterSync");
  // Both stay: the event's registration for the next synchronisation, the timed one for its time.
  DWORD needed = 0;
  HANDLE handles[4];
  ASSERT_TRUE(CeGetUserNotificationHandles(handles, 4, &needed));
  EXPECT_EQ(needed, 2u);
  EXPECT_EQ(events("process.start").size(), 1u);
}

TEST_F(Notifications, TheScheduleOutlivesTheServer) {
  const char16_t* app = u"\\Program Files\\Fenmoor\\Fenmoor.exe";
  ASSERT_NE(set(CNT_EVENT, app, u"AppRunAfterSync", 0), nullptr);
  const pid_t server = server_pid();
  ::kill(server, SIGKILL);
  ASSERT_TRUE(gone_within(server, std::chrono::seconds(10)));
  // An unreadable schedule is set aside, not trusted; this one is fine.
  EXPECT_TRUE(std::filesystem::exists(device_.root() / "notifications.json"));
  // This process's connection went with the server (once its reader has seen the end); the
  // next call makes a new one, whose server finds the same schedule.
  auto until = std::chrono::steady_clock::now() + kPatience;
  while (server::Connection::existing() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(server::Connection::existing(), nullptr);
  DWORD needed = 0;
  EXPECT_FALSE(CeGetUserNotificationHandles(nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, 1u);
  EXPECT_NE(server_pid(), server);
}

}  // namespace
}  // namespace platform::test
