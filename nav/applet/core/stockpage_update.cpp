// The download of the stock-page package when the service announces a newer one. The package
// is written to "stockpage.db.new" and takes the place of "stockpage.db" by one replacing move
// only once it is whole and passes the package check; until then the old package stays in use,
// so neither a failed download nor a crash leaves the applet without its stock pages.
#include <cstring>

#include "nav/applet/archive.h"
#include "nav/applet/core/browser.h"
#include "nav/applet/core/external.h"
#include "nav/applet/image/stock_page.h"
#include "nav/applet/res.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/services/files.h"
#include "nav/shell/shell.h"
#include "nav/shell/streams.h"

namespace {

constexpr int kResPage = 1024;
constexpr std::int32_t kReadSize = static_cast<std::int32_t>(APP_PAGE_BUFFER_SIZE);
constexpr std::uint32_t kUpdatingPage = RES_STR_UPDATING;

IFileMgr* new_file_mgr(IShell* shell) {
  void* out = nullptr;
  if (IShell_CreateInstance(shell, CLSID_FILEMGR, &out) != NAV_SUCCESS) return nullptr;
  return static_cast<IFileMgr*>(out);
}

void remove_new_file(MViewerApp* app) { Util_RemoveFile(app->shell, STOCKPAGE_NEW_FILE); }

void network_error_page(MViewerApp* app) {
  if (!Res_LoadString(app->shell, 338, app->pageBuffer, kResPage)) Browser_WriteNetworkErrorPage(app->pageBuffer, kResPage);
}

// 1 when `name` passes the package check.
bool verify(MViewerApp* app, const char* name) {
  IArchive* archive = nullptr;
  if (Archive_New(app->shell, app->module, &archive) != NAV_SUCCESS || !archive) return false;
  const bool valid = IArchive_Verify(archive, name) == 1;
  IArchive_Release(archive);
  return valid;
}

// The checked download takes the old package's place in one step.
bool replace_package(MViewerApp*) {
  char from[260], to[260];
  return FileMgr_FullPath(STOCKPAGE_NEW_FILE, from) && FileMgr_FullPath(STOCKPAGE_FILE, to) && File_Replace(from, to) == 0;
}

}  // namespace

void StockPage_ShowUpdatingPage(MViewerApp* app) {
  if (!app->pageBuffer) return;
  app->pageBuffer[0] = '\0';
  if (Res_LoadString(app->shell, kUpdatingPage, app->pageBuffer, kResPage)) Browser_ShowPage(app, app->pageBuffer);
}

int StockPage_StartUpdate(MViewerApp* app) {
  if (app->requestRunning) Browser_EndRequest(app);  // the download takes the request's fields
  if (!Browser_GetResourceUrl(app, 100, app->url, 1023)) return 0;
  Applet_SetViewerRect(app, 0, 0);
  StockPage_ShowUpdatingPage(app);
  IDisplay_Update(app->display, 0);
  app->webCallback.notify = StockPage_OnResponse;
  app->webCallback.notify_data = app;
  app->requestRunning = 1;
  app->stockPageClean = 1;  // the first chunk creates the download's file anew
  const WebOpt options[] = {{WOPT_HANDLER_CTX, reinterpret_cast<std::uintptr_t>(app)},
                            {WOPT_ON_STATUS, reinterpret_cast<std::uintptr_t>(Browser_OnStatus)},
                            {WOPT_END, 0}};
  if (app->web)
    NavOps<IWebOpsTable>(app->web)->GetResponseV(app->web, &app->webResponse, &app->webCallback, app->url, options);
  IShell_CancelTimer(app->shell, StockPage_OnTimeout, app);
  return IShell_SetTimer(app->shell, APP_STOCK_TIMEOUT_MS, StockPage_OnTimeout, app);
}

int StockPage_WriteChunk(MViewerApp* app, const void* data, std::int32_t length, int create) {
  IFileMgr* mgr = new_file_mgr(app->shell);
  if (!mgr) return 0;
  const IFileMgrOps* ops = NavOps<IFileMgrOps>(mgr);
  if (create == 1) ops->Remove(mgr, STOCKPAGE_NEW_FILE);
  IFile* file = ops->OpenFile(mgr, STOCKPAGE_NEW_FILE, create == 1 ? FILEMODE_WRITE : FILEMODE_APPEND);
  std::int32_t done = 0;
  if (file) {
    const IFileOps* f = NavOps<IFileOps>(file);
    if (create != 1) f->Seek(file, FILESEEK_END, 0);
    while (done < length) {
      const std::int32_t n = f->Write(file, static_cast<const std::uint8_t*>(data) + done, static_cast<std::uint32_t>(length - done));
      if (n <= 0) break;
      done += n;
    }
    file->ops->Release(file);
  }
  const bool written = file && done == length;
  if (!written) ops->Remove(mgr, STOCKPAGE_NEW_FILE);
  mgr->ops->Release(mgr);
  return written ? 1 : 0;
}

void StockPage_OnTimeout(void* data) {
  auto* app = static_cast<MViewerApp*>(data);
  Nav_ReleaseAndClear(app->webResponse);
  StockPage_OnResponse(app);
}

void StockPage_OnResponse(void* data) {
  auto* app = static_cast<MViewerApp*>(data);
  char* page = app->pageBuffer;
  bool error = false, top_page = false;
  WebRespInfo* info = app->webResponse ? IWebResponse_GetInfo(app->webResponse) : nullptr;
  if (!app->webResponse) {
    network_error_page(app);
    error = true;
  } else if (!info || info->status == -2) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    Browser_EndRequest(app);
    Applet_HideBusyIndicator(app);
    return;
  } else if (info->status <= 0) {
    network_error_page(app);
    error = true;
  } else {
    for (;;) {
      const std::int32_t n = info->body ? AStream_Read(info->body, page, kReadSize) : 0;
      if (n == -2) {
        ISource_Readable(info->body, &app->webCallback);
        return;
      }
      if (n < 0) {
        network_error_page(app);
        error = true;
        break;
      }
      if (n > 0) {
        if (info->status != 200) continue;  // the body of another status is dropped
        if (StockPage_WriteChunk(app, page, n, app->stockPageClean)) {
          app->stockPageClean = 0;
          continue;
        }
        remove_new_file(app);
        app->stockPageClean = 1;
        Browser_WriteFileErrorPage(page, kResPage);
        error = true;
        break;
      }
      // The end of the body.
      const bool written = app->stockPageClean == 0;
      app->stockPageClean = 1;
      if (info->status != 200) {
        if (written) remove_new_file(app);
        if (!Res_LoadString(app->shell, 338, page, kResPage)) Browser_WriteHttpErrorPage(page, kResPage, info->status);
        error = true;
        break;
      }
      // Nothing written leaves the package as it was; the check decides on it as it stands.
      const bool valid = written ? verify(app, STOCKPAGE_NEW_FILE) && replace_package(app) : verify(app, STOCKPAGE_FILE);
      if (!valid) {
        if (written) remove_new_file(app);
        Browser_WriteFileErrorPage(page, kResPage);
        error = true;
        break;
      }
      StockPage_LoadSerial(app);
      // What the service announced is what it has now served: a package without a serial, or
      // one older than the announcement, is not downloaded again at the next page, and again.
      app->receivedSerial = app->storedSerial;
      app->stockPageDownloaded = 1;
      if (!app->stockPageValid) {
        top_page = true;  // loaded once this download is cleaned up, so that it is not ended by it
      } else {
        Applet_FitViewerToScreen(app);
      }
      app->stockPageValid = 1;
      break;
    }
  }
  StockPage_Cancel(app);
  Applet_HideBusyIndicator(app);
  if (error) {
    if (app->stockPageClean == 0) {
      remove_new_file(app);
      app->stockPageClean = 1;
    }
    Browser_ShowPage(app, page);
    if (!Browser_IsHistoryEmpty(app)) Browser_AddHistory(app, page, app->url);
  } else if (top_page) {
    Browser_LoadTopPage(app, MODE_PAGE, 1);
  } else {
    Browser_ReshowPage(app);
  }
}

int StockPage_Cancel(MViewerApp* app) {
  if (app->webCallback.cancel) app->webCallback.cancel(&app->webCallback);
  Nav_ReleaseAndClear(app->webResponse);
  const int pending = IShell_GetTimerExpiration(app->shell, StockPage_OnTimeout, app) > 0 ? 1 : 0;
  IShell_CancelTimer(app->shell, StockPage_OnTimeout, app);
  app->requestRunning = 0;
  return pending;
}

int StockPage_AbortIfPartial(MViewerApp* app) {
  if (app->stockPageClean == 0) {
    remove_new_file(app);
    app->stockPageClean = 1;
  }
  const int running = StockPage_Cancel(app);
  if (running) Browser_GoBack(app);
  return running;
}
