// A recording applet module for tests: its Applet_New makes an applet that logs every event
// with its code, wParam and dwParam, one line each ("0x0100 0xE031 0x00000000"; events 0 and 6
// show the start argument text instead of the pointer). Lines stay in memory and, when a log
// file is set, are appended to it (a phone path) as they arrive, so another process can read them.
#pragma once

#include <string>
#include <vector>

#include "nav/env/applet.h"

int Recorder_AppletNew(std::uint32_t clsid, IShell* shell, IModule* module, IApplet** out);

void Recorder_SetLogFile(const char16_t* phone_path);  // null: memory only
std::vector<std::string> Recorder_Lines();
void Recorder_Clear();
// What HandleEvent answers for an event code (1 unless set); -1 restores the default.
void Recorder_SetAnswer(std::uint16_t code, int answer);
// Called with each event's code as the applet takes it, before the line is recorded (null: none);
// the applet object is still in use after it returns.
void Recorder_SetHook(void (*hook)(std::uint16_t code));
// Whether Recorder_AppletNew refuses to make the applet (answers 1).
void Recorder_SetRefuse(bool refuse);
