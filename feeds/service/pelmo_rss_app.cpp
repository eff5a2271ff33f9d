/*
 * Takes the program from its entry to its exit. PelmoWinMain prepares the log, COM and the
 * application module, then lets the command line decide whether this process goes on; if it does,
 * RunApplication initialises the service, makes a language module the source of resources and
 * starts the service. Run is the user-interface part: it shows the welcome step if that is
 * pending, has the frame factory make the main window and pumps messages until the loop ends. The
 * language module has to be in place before Run, which reads the title from it.
 */
#include "feeds/service/pelmo_rss_app.h"

#include "feeds/util/diag_log.h"
#include "platform/api/com.h"
#include "platform/api/commctrl.h"
#include "platform/api/shell_ui.h"
#include "platform/api/library.h"
#include "platform/api/resources.h"
#include "platform/api/user.h"
#include "platform/base/text.h"

CAppModule& AppModule() {
  static CAppModule module;
  return module;
}

CPelmoRssApp::~CPelmoRssApp() = default;

LONG CPelmoRssApp::OpenArticle(LONG articleId) {
  // An article opened from outside does not raise the list window over the reader.
  showCommand = 0;
  return CPelmoRssService::OpenArticle(articleId);
}

LONG CPelmoRssApp::Run() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_DATE_CLASSES;
  InitCommonControlsEx(&controls);
  SHInitExtraControls();
  if (environment.appTitle.empty()) {
    WCHAR title[128] = {};
    LoadStringW(AppModule().GetResourceInstance(), pelmo_resources::Id(pelmo_resources::StringId::kAppTitle), title, 128);
    environment.appTitle = platform::u16_view(title);
  }
  if (options.flags & kOptionWelcomePending) {
    // Leaving the welcome step ends the run with the pending flag still set and nothing saved, so
    // the question comes again at the next start.
    if (frames_->RunWelcome(*this, GetActiveWindow()) != 1) return -1;
    options.flags &= ~kOptionWelcomePending;
    showCommand = 5;
    SaveOptions();
  }
  CMessageLoop loop;
  // The loop is registered for this thread before the frame is made, so that code run during the
  // frame's creation can already find it. Each way out below has to remove it, because it is a
  // local object.
  AppModule().AddMessageLoop(&loop);
  HWND frame = frames_->CreateFrame(*this);
  if (!frame) {
    AppModule().RemoveMessageLoop();
    return -1;
  }
  if (showCommand == 5) {
    ::ShowWindow(frame, SW_SHOW);
    SetForegroundWindow(frame);
  }
  // Set only while the loop runs, so the handle is not left behind once the window's loop has
  // ended.
  mainWindow = frame;
  loop.Run();
  mainWindow = nullptr;
  AppModule().RemoveMessageLoop();
  return 0;
}

int RunApplication(CPelmoRssApp& app, LPCWSTR commandLine, int show) {
  const std::u16string_view text = commandLine ? platform::u16_view(commandLine) : std::u16string_view();
  BOOL showFlag = show != 0;
  if (!text.empty()) {
    // The comparison is exact: "Hidden" or a trailing blank also gives -1.
    if (text != u"hidden") return -1;
    showFlag = FALSE;
  }
  FillVersionRecord(GetVersionRecord(), u"121", nullptr);
  if (const LONG init = app.Init(kInitAll); init != 0) {
    WriteLog(u"PelmoRssService: init failed!\r\n");
    return init;
  }
  HMODULE language = app.LoadLanguage();
  if (!language) return -1;
  HINSTANCE previous = AppModule().SetResourceInstance(language);
  // The program's own module is no library to free.
  if (previous && previous != AppModule().GetModuleInstance() && previous != language) FreeLibrary(previous);
  app.Start(showFlag);
  return 0;
}

int PelmoWinMain(CPelmoRssApp& app, HINSTANCE instance, LPCWSTR commandLine, int show) {
  ConfigureLog(kReaderLogSettings);
  SetLogPath(kReaderLogSettings.file_name);
  SetLogLimit(kReaderLogSettings.limit);
  InstallOutOfMemoryHandler();
  CoInitializeEx(nullptr, 0);
  AppModule().Init(nullptr, instance);
  int code = 0;
  if (!RunWithExceptionLog([&] {
        // Zero means that this process should run the program itself. A positive result skips that
        // and leaves the exit code 0.
        const LONG handled = app.HandleCommandLine(commandLine);
        // A start that cannot even read its environment ends with that failure.
        if (handled == 0) code = RunApplication(app, commandLine, show);
        else if (handled < 0) code = handled;
      }))
    WriteLog(u"The exception occurred at _tWinMain(cmdLine=%s),instance is 0x%08x\r\n", commandLine ? commandLine : u"",
             static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(instance)));
  AppModule().Term();
  CoUninitialize();
  return code;
}
