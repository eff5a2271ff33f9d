// ticker-probe: the ticker's side of the feed service, for people and tests, on the device
// DEVICE_ROOT (default ./device).
//
//   ticker-probe register [SECONDS]  writes its thread id at offset 12 of the share block and
//                                    prints every message it then gets (default 30 seconds)
//   ticker-probe instance            asks whether the service lives; prints its thread id
//   ticker-probe unread              prints the total of unread articles
//   ticker-probe show                asks the service to show its window
//   ticker-probe open ID             asks the service to open an article
//   ticker-probe stop                closes the service and waits until it left the block
//   ticker-probe block               prints the share block
//
// The block's name is "app-handle-name" of the environment file beside the feed reader
// ("\Program Files\Fenmoor\fenmoor.conf.xml"), else "_pelmorss_2.1_".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "feeds/service/pelmo_rss_options.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/util/xml_param.h"
#include "platform/api/com.h"
#include "platform/api/kernel.h"
#include "platform/api/mapping.h"
#include "platform/api/sync.h"
#include "platform/api/time.h"
#include "platform/api/user.h"
#include "platform/base/text.h"

namespace {

constexpr char16_t kEnvironmentFile[] = u"\\Program Files\\Fenmoor\\fenmoor.conf.xml";

std::u16string BlockName() {
  auto document = NewXmlDocument();
  if (document) {
    platform::ScopedVariant where(kEnvironmentFile);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (document->load(where, &loaded) == S_OK && loaded == VARIANT_TRUE)
      if (auto node = SelectNode(document.get(), u"pelmo/environment")) {
        std::u16string name = GetParam(node.get(), u"app-handle-name");
        if (!name.empty()) return name;
      }
  }
  return kDefaultShareBlockName;
}

struct Block {
  HANDLE mapping = nullptr;
  _RSS_SHARE_BLOCK* view = nullptr;
  ~Block() {
    if (view) UnmapViewOfFile(view);
    if (mapping) CloseHandle(mapping);
  }
};

bool OpenBlock(Block& block) {
  const std::u16string name = BlockName();
  block.mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
  if (block.mapping)
    block.view = static_cast<_RSS_SHARE_BLOCK*>(MapViewOfFile(block.mapping, FILE_MAP_WRITE, 0, 0, sizeof(_RSS_SHARE_BLOCK)));
  if (!block.view) {
    std::fprintf(stderr, "ticker-probe: no share block %s (%lu)\n", platform::utf16_to_utf8(name).c_str(),
                 static_cast<unsigned long>(GetLastError()));
    return false;
  }
  return true;
}

// Waits for a thread message for at most `ms`; false when none came.
bool WaitMessage(MSG& msg, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return true;
    if (GetTickCount() - start >= ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
}

int Request(const Block& block, UINT message, WPARAM wparam, LPARAM lparam, UINT answer, WPARAM answerParam,
            const char* label) {
  const DWORD service = ReadShared(block.view->serviceThreadId);
  if (!service || !PostThreadMessageW(service, message, wparam, lparam)) {
    std::fprintf(stderr, "ticker-probe: no service runs\n");
    return 1;
  }
  if (!answer) return 0;
  MSG msg{};
  while (WaitMessage(msg, 5000))
    if (msg.message == answer && msg.wParam == answerParam) {
      std::printf("%s %ld\n", label, static_cast<long>(msg.lParam));
      return 0;
    }
  std::fprintf(stderr, "ticker-probe: no answer\n");
  return 1;
}

int Usage() {
  std::fprintf(stderr, "usage: ticker-probe register [SECONDS] | instance | unread | show | open ID | stop | block\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help") {
    std::printf("usage: ticker-probe register [SECONDS] | instance | unread | show | open ID | stop | block\n");
    return 0;
  }
  CoInitializeEx(nullptr, 0);
  Block block;
  if (!OpenBlock(block)) return 1;
  const DWORD self = GetCurrentThreadId();
  // Answers need a queue to land in, before anything is asked.
  MSG queue{};
  PeekMessageW(&queue, nullptr, 0, 0, PM_NOREMOVE);
  if (command == "block" && argc == 2) {
    const _RSS_SHARE_BLOCK& b = *block.view;
    std::printf("version %u\nprocess %u\nservice thread %u\nticker thread %u\nsettings", ReadShared(b.version),
                ReadShared(b.processId), ReadShared(b.serviceThreadId), ReadShared(b.tickerThreadId));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&b.ticker);
    for (std::size_t i = 0; i < sizeof(b.ticker); ++i) std::printf(" %02x", bytes[i]);
    std::printf("\n");
    return 0;
  }
  if (command == "register" && argc <= 3) {
    const long seconds = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 30;
    MSG msg{};
    WriteShared(block.view->tickerThreadId, self);
    std::printf("registered %u process %u\n", self, GetCurrentProcessId());
    std::fflush(stdout);
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < static_cast<DWORD>(seconds) * 1000) {
      if (!WaitMessage(msg, 100)) continue;
      if (msg.message == WM_QUIT) break;
      std::printf("message 0x%x %ld %ld\n", msg.message, static_cast<long>(msg.wParam), static_cast<long>(msg.lParam));
      std::fflush(stdout);
    }
    return 0;
  }
  if (command == "instance" && argc == 2)
    return Request(block, WM_RSS_INSTANCE, kInstanceAsk, self, WM_RSS_INSTANCE, kInstanceAnswer, "instance");
  if (command == "unread" && argc == 2)
    return Request(block, WM_RSS_GET_UNREAD, 0, self, WM_RSS_REPLY, WM_RSS_GET_UNREAD, "unread");
  if (command == "show" && argc == 2) return Request(block, WM_RSS_SHOW, 0, self, 0, 0, nullptr);
  if (command == "open" && argc == 3)
    return Request(block, WM_RSS_OPEN_ITEM, 0, std::strtol(argv[2], nullptr, 10), 0, 0, nullptr);
  if (command == "stop" && argc == 2) {
    if (int r = Request(block, WM_CLOSE, 0, 0, 0, 0, nullptr)) return r;
    const DWORD start = GetTickCount();
    while (ReadShared(block.view->serviceThreadId) != 0) {
      if (GetTickCount() - start > 10000) {
        std::fprintf(stderr, "ticker-probe: the service did not stop\n");
        return 1;
      }
      Sleep(50);
    }
    std::printf("stopped\n");
    return 0;
  }
  return Usage();
}
