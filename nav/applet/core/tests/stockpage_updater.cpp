// Downloads the stock-page package again and again through the applet's page browser, for the
// crash tests of the download: round R fetches package (R + 1) % 2 of the fixture server at
// BASE ("/pkg0" or "/pkg1", named by string 100 of the data folder's "mviewer.bar").
//   stockpage_updater serve BASE     the saver server of platform/testing/kill_harness.h
//   stockpage_updater saves N BASE   N downloads, answering "saved R" after each (R 1 when the
//                                    new package took the old one's place)
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "nav/applet/core/browser.h"
#include "nav/applet/core/external.h"
#include "nav/applet/core/tests/stock_packages.h"
#include "nav/applet/tests/saver_env.h"
#include "nav/env/applet_record.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/html/html_viewer.h"
#include "nav/services/files.h"
#include "platform/base/text.h"
#include "platform/testing/kill_harness.h"

namespace {

// "mviewer.bar" of the data folder with string 100 only.
bool put_strings(IShell* shell, const std::string& url) {
  nav::package::Writer writer;
  const auto text = nav::package::string_entry_bytes(platform::utf8_to_utf16(url));
  writer.add("100.STR", text);
  const auto bytes = writer.finish();
  void* out = nullptr;
  if (IShell_CreateInstance(shell, CLSID_FILEMGR, &out) != NAV_SUCCESS || !out) return false;
  auto* mgr = static_cast<IFileMgr*>(out);
  IFile* file = NavOps<IFileMgrOps>(mgr)->OpenFile(mgr, "mviewer.bar", FILEMODE_WRITE);
  bool ok = false;
  if (file) {
    ok = NavOps<IFileOps>(file)->Write(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())) ==
         static_cast<std::int32_t>(bytes.size());
    file->ops->Release(file);
  }
  mgr->ops->Release(mgr);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string base = argv[argc - 1];
  Html_RegisterWithParts();
  EnvContext* env = savertest::create_env();
  if (!env) return 3;
  IApplet* applet = nullptr;
  if (!AppletRecord_New(sizeof(MViewerApp), CLSID_NAVAPPLET, Env_GetShell(env), Env_GetModule(env), nullptr, nullptr,
                        &applet))
    return 3;
  auto* app = static_cast<MViewerApp*>(static_cast<AppletHeader*>(applet));
  app->pageBuffer = static_cast<char*>(Helper_Malloc(APP_PAGE_BUFFER_SIZE));
  app->page = static_cast<PageState*>(Helper_Malloc(sizeof(PageState)));
  app->map = static_cast<MapSession*>(Helper_Malloc(sizeof(MapSession)));
  app->areas = static_cast<ScreenAreas*>(Helper_Malloc(sizeof(ScreenAreas)));
  if (!app->pageBuffer || !app->page || !app->map || !app->areas) return 3;
  Record_SetOwner(app->page, app);
  Record_SetOwner(app->map, app);
  Record_SetOwner(app->areas, app);
  app->screenRect = NavRect{0, 0, 240, 320};
  app->screenMode = MODE_PAGE;
  if (!Applet_CreateWebChain(app)) return 3;
  auto download = [&](long round) {
    const int which = static_cast<int>((round + 1) % 2);
    if (!put_strings(app->shell, base + "/pkg" + std::to_string(which))) return 0;
    app->stockPageValid = 1;
    StockPage_StartUpdate(app);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (app->requestRunning && std::chrono::steady_clock::now() < guard) {
      Env_DispatchEvents(env);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string wanted = which ? "0000000006" : "0000000005";
    return StockPage_Verify(app) && std::memcmp(app->storedSerial.digits, wanted.data(), 10) == 0 ? 1 : 0;
  };
  const int status = platform::test::saver_main(argc - 1, argv, download);
  Applet_ReleaseWebChain(app, 1);
  Browser_FreeState(app);
  PageState_Free(app->page);
  Helper_Free(app->page);
  Helper_Free(app->map);
  Helper_Free(app->areas);
  Helper_Free(app->pageBuffer);
  app->page = nullptr;
  app->map = nullptr;
  app->areas = nullptr;
  app->pageBuffer = nullptr;
  applet->ops->Release(applet);
  Env_Destroy(env);
  Env_ClearClasses();
  return status;
}
