// What the host and the environment exchange with the applet: the applet's table (slot 2 is
// HandleEvent), its module entry Applet_New, the start record, the event codes and the key codes
// of the whole system. Event parameters: wParam 16-bit, dwParam pointer-sized (it carries the
// start record and texts).
#pragma once

#include <cstdint>

#include "nav/env/object.h"

// -> 1 handled, 0 not handled.
using AppHandleEventFn = int (*)(IApplet* applet, std::uint16_t code, std::uint16_t wparam,
                                 std::uintptr_t dwparam);
struct IAppletOps : IBaseOps {
  AppHandleEventFn HandleEvent;
};
inline int IApplet_HandleEvent(IApplet* applet, std::uint16_t code, std::uint16_t wparam,
                               std::uintptr_t dwparam) {
  return NavOps<IAppletOps>(applet)->HandleEvent(applet, code, wparam, dwparam);
}

// The applet module entry: (class id, shell, module, out applet) -> 0 made, else refused.
using AppletNewFn = int (*)(std::uint32_t clsid, IShell* shell, IModule* module, IApplet** out);

// Given with the start event.
struct AppStartInfo {
  std::uint32_t error;  // 0
  std::uint32_t clsid;
  IDisplay* display;    // 0 from the host
  std::int16_t x, y, dx, dy;  // 0 from the host
  const char* start_argument;  // system code page, possibly empty
};

enum : std::uint16_t {
  EVT_APP_START = 0x0000,
  EVT_APP_STOP = 0x0001,
  EVT_APP_START_ARG = 0x0006,
  EVT_KEY = 0x0100,
  EVT_KEY_PRESS = 0x0101,  // never posted by the host
  EVT_KEY_RELEASE = 0x0102,
  EVT_PEN_DOWN = 0x0504,
  EVT_PEN_MOVE = 0x0505,
  EVT_PEN_UP = 0x0506,
  EVT_SCREEN_SIZE = 0x9001,
};

enum : std::uint16_t {
  KEY_0 = 0xE021,  // KEY_0 + n for digit n
  KEY_1 = 0xE022,
  KEY_2 = 0xE023,
  KEY_3 = 0xE024,
  KEY_4 = 0xE025,
  KEY_5 = 0xE026,
  KEY_6 = 0xE027,
  KEY_7 = 0xE028,
  KEY_8 = 0xE029,
  KEY_9 = 0xE02A,
  KEY_STAR = 0xE02B,
  KEY_POUND = 0xE02C,
  KEY_CLR = 0xE030,
  KEY_UP = 0xE031,
  KEY_DOWN = 0xE032,
  KEY_LEFT = 0xE033,
  KEY_RIGHT = 0xE034,
  KEY_SELECT = 0xE035,
  KEY_SOFT1 = 0xE036,
  KEY_SOFT2 = 0xE037,
  KEY_SOFT3 = 0xE038,
  KEY_SOFT4 = 0xE039,
  KEY_UP_PREFIX = 0xE061,
  KEY_DOWN_PREFIX = 0xE062,
  KEY_FUNC1 = 0xE164,
  KEY_FUNC2 = 0xE165,
};
