// Wayfell: the host program. The applet module linked into the program supplies Applet_New.
#include "nav/draw/draw.h"
#include "nav/gps/iposdet.h"
#include "nav/host/gps_dialogs.h"
#include "nav/host/host.h"
#include "nav/html/html_viewer.h"
#include "nav/services/controls.h"
#include "nav/services/services.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"
#include "nav/web/web_transport.h"
#include "platform/api/kernel.h"

int Applet_New(std::uint32_t clsid, IShell* shell, IModule* module, IApplet** out);

int main() {
  // The environment's parts and classes, before the main window builds the environment.
  Shell_Register();
  Draw_Register();
  Services_Register();
  Web_Register();
  Html_Register();
  Http_SetBusyHook(Host_SetMenuBarBusy);
  PosDet_Register();
  Controls_Register();
  Controls_SetListMenuBar(Host_SetMenuBarList);
  Controls_SetInputContextSource([] { return Host_State().previous_imc; });
  GpsDialogs_Register();
  Host_SetAppletEntry(Applet_New);
  return Host_WinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOW);
}
