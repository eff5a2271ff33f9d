// The program's object: the service with its user interface, the program's entry and the
// decision between serving and forwarding.
#pragma once

#include "feeds/service/pelmo_rss_service.h"
#include "platform/api/types.h"
#include "platform/ui/app_module.h"

class CPelmoRssApp;

// What the user-interface thread builds: the welcome step and the main frame. A build without
// one runs the service without a user-interface thread.
class PelmoFrameFactory {
 public:
  virtual ~PelmoFrameFactory() = default;
  // The welcome dialog over `owner`; 1 when the user went on.
  virtual INT_PTR RunWelcome(CPelmoRssApp& app, HWND owner) = 0;
  // The main frame window, made on the calling thread; null when it cannot be made.
  virtual HWND CreateFrame(CPelmoRssApp& app) = 0;
};

// The program's application module.
CAppModule& AppModule();

class CPelmoRssApp : public CPelmoRssService {
 public:
  explicit CPelmoRssApp(PelmoFrameFactory* frames = nullptr) : frames_(frames) {}
  ~CPelmoRssApp() override;

  LONG OpenArticle(LONG articleId) override;
  LONG Run() override;
  bool HasUserInterface() const override { return frames_ != nullptr; }

  // How the frame is shown when it is made: 5 shows it in front, 0 leaves it behind.
  int showCommand = 5;

 private:
  PelmoFrameFactory* frames_;
};

// The exit code for the command line: -1 for an argument other than "hidden", Init's failure,
// -1 without a language module, 0 once the service ended.
int RunApplication(CPelmoRssApp& app, LPCWSTR commandLine, int show);
// The program's entry.
int PelmoWinMain(CPelmoRssApp& app, HINSTANCE instance, LPCWSTR commandLine, int show);
