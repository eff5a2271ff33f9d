// Fenmoor: the feed service with the reader's windows on its user-interface thread.
#include "feeds/service/pelmo_rss_app.h"
#include "feeds/ui/reader_frames.h"
#include "platform/api/library.h"
#include "platform/kernel/command_line.h"

int main() {
  const auto& start = platform::program_start();
  // The service ends before the program's static objects do: the platform's among them.
  PelmoReaderFrames frames;
  CPelmoRssApp app(&frames);
  return PelmoWinMain(app, GetModuleHandleW(nullptr), start.command_line.c_str(), start.show_command);
}
