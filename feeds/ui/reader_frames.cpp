/*
 * Passes the service's skin, language module and the service itself to the dialogs' shared
 * settings before either window is built, because CreateFrame reads the resources back through
 * GetDialogResources.
 */
#include "feeds/ui/reader_frames.h"

#include "feeds/ui/channel_dlg.h"

namespace {

void UseServiceResources(CPelmoRssApp& app) {
  SetDialogSkin(&app.GetSkin());
  SetDialogResources(AppModule().GetResourceInstance());
  SetDialogService(&app);
}

}  // namespace

INT_PTR PelmoReaderFrames::RunWelcome(CPelmoRssApp& app, HWND owner) {
  UseServiceResources(app);
  CWelcomeDlg dialog;
  dialog.m_pService = &app;
  return dialog.DoModal(owner);
}

HWND PelmoReaderFrames::CreateFrame(CPelmoRssApp& app) {
  UseServiceResources(app);
  return frame.CreateFor(&app, GetDialogResources());
}
