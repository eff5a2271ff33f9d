// ticker-probe: the ticker's side of the feed service, for people and tests, on the device
// DEVICE_ROOT (default ./device).
//
//   ticker-probe register [SECONDS]  writes its thread id at offset 12 of the share block and
//                                    prints every message it then gets (default 30 seconds)
//   ticker-probe register --until STATE [--timeout SECONDS]
//                                    the same, ending (0) once WM_RSS_SERVICE_STATE STATE arrives
//                                    (16: feeds updated), or with 1 after the time-out (30)
//   ticker-probe instance            asks whether the service lives; prints its thread id
//   ticker-probe unread              prints the total of unread articles
//   ticker-probe show                asks the service to show its window
//   ticker-probe open ID             asks the service to open an article
//   ticker-probe stop                closes the service and waits until it left the block
//   ticker-probe block               prints the share block
//   ticker-probe next ID [OPTIONS]   asks for the article after ID (0: the first) through a
//   ticker-probe prev ID [OPTIONS]   request block of its own and prints the item: the answer,
//                                    channel id and title, article id, date, title,
//                                    description and (when asked) picture path
//   ticker-probe loop [OPTIONS]      next from 0 until the end, one line per headline
//                                    ("CHANNEL ARTICLE DATE TITLE"), then "0 0 reply 0"
// OPTIONS: --unread (flag 4), --plain (0x100), --all (0x200), --no-picture (capacity 0).
// A request waits at most 1000 ms for its answer, as the ticker does.
//
// The block's name is "app-handle-name" of the environment file beside the feed reader
// ("\Program Files\Fenmoor\fenmoor.conf.xml"), else "_pelmorss_2.1_".
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "feeds/service/pelmo_rss_options.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/service/rss_ticker.h"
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

constexpr char kUsage[] =
    "usage: ticker-probe register [SECONDS] | register --until STATE [--timeout SECONDS] |\n"
    "       instance | unread | show | open ID | navigate KIND ID | stop | block |\n"
    "       next ID [OPTIONS] | prev ID [OPTIONS] | loop [OPTIONS]\n"
    "OPTIONS: --unread --plain --all --no-picture\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

std::string U8(const std::u16string& text) { return platform::utf16_to_utf8(text); }

// The ticker's registration: its thread id at offset 12 of the share block, given back when the
// probe ends unless another ticker took the place meanwhile.
class Registration {
 public:
  Registration(_RSS_SHARE_BLOCK& block, DWORD self) : block_(block), self_(self) {
    previous_ = ReadShared(block.tickerThreadId);
    WriteShared(block.tickerThreadId, self);
  }
  ~Registration() {
    std::uint32_t expected = self_;
    std::atomic_ref<std::uint32_t>(block_.tickerThreadId).compare_exchange_strong(expected, previous_);
  }

 private:
  _RSS_SHARE_BLOCK& block_;
  std::uint32_t self_;
  std::uint32_t previous_ = 0;
};

// next, prev and loop.
int Headlines(const Block& block, const std::string& command, int argc, char** argv) {
  int at = 2;
  long lastId = 0;
  if (command != "loop") {
    if (argc < 3) return Usage();
    char* end = nullptr;
    lastId = std::strtol(argv[2], &end, 10);
    if (!end || *end) return Usage();
    at = 3;
  }
  WORD flags = 0;
  bool picture = true;
  for (; at < argc; ++at) {
    const std::string option = argv[at];
    if (option == "--unread") flags |= kTickerUnreadOnly;
    else if (option == "--plain") flags |= kTickerPlainText;
    else if (option == "--all") flags |= kTickerAllChannels;
    else if (option == "--no-picture") picture = false;
    else return Usage();
  }
  TickerRequestBlock request;
  if (!request.IsOpen()) {
    std::fprintf(stderr, "ticker-probe: no request block (%lu)\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  Registration registration(*block.view, GetCurrentThreadId());
  const UINT message = command == "prev" ? WM_RSS_PREV_ITEM : WM_RSS_NEXT_ITEM;
  for (;;) {
    request.Prepare(flags, picture);
    const std::optional<LPARAM> reply = request.Ask(ReadShared(block.view->serviceThreadId), message, lastId);
    if (!reply) {
      std::fprintf(stderr, "ticker-probe: no answer\n");
      return 1;
    }
    const _RSS_TICKER_ITEM& item = request.Block().itemRecord;
    char date[32];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u %02u:%02u", item.year, item.month, item.day, item.hour,
                  item.minute);
    if (command != "loop") {
      std::printf("reply %ld\nchannel %d %s\narticle %ld\ndate %s\ntitle %s\ndescription %s\n",
                  static_cast<long>(*reply), item.channelId, U8(request.Text(TickerItemWriter::kChannelTitle)).c_str(),
                  static_cast<long>(item.articleId), date, U8(request.Text(TickerItemWriter::kTitle)).c_str(),
                  U8(request.Text(TickerItemWriter::kDescription)).c_str());
      if (picture) std::printf("picture %s\n", U8(request.Text(TickerItemWriter::kPicture)).c_str());
      return 0;
    }
    if (*reply == 0) {
      std::printf("%d %ld reply 0\n", item.channelId, static_cast<long>(item.articleId));
      return 0;
    }
    std::printf("%d %ld %s %s\n", item.channelId, static_cast<long>(item.articleId), date,
                U8(request.Text(TickerItemWriter::kTitle)).c_str());
    std::fflush(stdout);
    lastId = item.articleId;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help") {
    std::fputs(kUsage, stdout);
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
  if (command == "register") {
    long seconds = 30;
    long until = -1;
    for (int at = 2; at < argc; ++at) {
      const std::string option = argv[at];
      char* end = nullptr;
      if ((option == "--until" || option == "--timeout") && at + 1 < argc) {
        const long value = std::strtol(argv[++at], &end, 10);
        if (!end || *end || value < 0) return Usage();
        (option == "--until" ? until : seconds) = value;
      } else if (at == 2 && argc == 3) {
        seconds = std::strtol(option.c_str(), &end, 10);
        if (!end || *end) return Usage();
      } else {
        return Usage();
      }
    }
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
      if (until >= 0 && msg.message == WM_RSS_SERVICE_STATE && static_cast<long>(msg.wParam) == until) return 0;
    }
    if (until >= 0) {
      std::fprintf(stderr, "ticker-probe: no service state %ld within %ld seconds\n", until, seconds);
      return 1;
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
  if (command == "navigate" && argc == 4)  // 1 ID: show a category, 2 ID: open an article, 3 0: a new category
    return Request(block, WM_RSS_NAVIGATE, std::strtol(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10), 0, 0,
                   nullptr);
  if (command == "next" || command == "prev" || command == "loop") return Headlines(block, command, argc, argv);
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
