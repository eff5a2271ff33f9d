// Fenmoor: the feed service. The reader's windows are not part of this build: the service runs
// without a user-interface thread, as a "hidden" start does.
#include "feeds/service/pelmo_rss_app.h"
#include "platform/api/library.h"
#include "platform/kernel/command_line.h"

int main() {
  const auto& start = platform::program_start();
  // The service ends before the program's static objects do: the platform's among them.
  CPelmoRssApp app;
  return PelmoWinMain(app, GetModuleHandleW(nullptr), start.command_line.c_str(), start.show_command);
}
