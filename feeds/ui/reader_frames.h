// The reader's user interface as the service program builds it: the welcome dialog of the
// first start and the main frame, over the service's skin and language module.
#pragma once

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/ui/main_frame.h"

class PelmoReaderFrames final : public PelmoFrameFactory {
 public:
  INT_PTR RunWelcome(CPelmoRssApp& app, HWND owner) override;
  HWND CreateFrame(CPelmoRssApp& app) override;

  CMainFrame frame;
};
