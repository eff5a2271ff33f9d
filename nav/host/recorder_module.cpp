// The recording applet as a program's applet module: its events also go to the device file
// "\Temp\recorder.log", one line each, for tests in other processes to read.
#include "nav/host/recorder_applet.h"
#include "platform/api/files.h"

int Applet_New(std::uint32_t clsid, IShell* shell, IModule* module, IApplet** out) {
  CreateDirectoryW(u"\\Temp", nullptr);
  Recorder_SetLogFile(u"\\Temp\\recorder.log");
  return Recorder_AppletNew(clsid, shell, module, out);
}
