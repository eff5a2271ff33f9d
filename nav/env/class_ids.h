// Class ids of the component objects (32-bit) and the navigation applet's own id. The shell's
// CreateInstance maps each to an object (see classes.h for the table that maps them).
#pragma once

#include <cstdint>

enum : std::uint32_t {
  CLSID_BASE = 0x1000001,  // accepted by every QueryInterface
  CLSID_DISPLAY = 0x1001001,
  CLSID_DISPLAY1 = 0x100102B,
  CLSID_HEAP = 0x1001002,
  CLSID_FILEMGR = 0x1001003,
  CLSID_TAPI = 0x1001007,
  CLSID_SOUND = 0x100100B,
  CLSID_MEMASTREAM = 0x100100C,
  CLSID_SOURCEUTIL = 0x1001011,
  CLSID_SOURCE = 0x1001012,
  CLSID_UNZIPASTREAM = 0x1001014,
  CLSID_PEEK = 0x100101C,
  CLSID_BITMAP = 0x1001021,
  CLSID_FONT = 0x1001022,
  CLSID_FONT_STD = 0x101270E,
  CLSID_TRANSFORM = 0x1001029,
  CLSID_POSDET = 0x1001041,
  CLSID_DIB = 0x1001045,
  CLSID_GRAPHICS = 0x1002001,
  CLSID_TEXTCTL = 0x1003009,
  CLSID_MENUCTL = 0x1003100,
  CLSID_SOFTKEYCTL = 0x1003101,
  CLSID_IMAGE_BMP = 0x1004001,
  CLSID_IMAGE_PNG = 0x1004004,
  CLSID_IMAGE_JPEG = 0x1004005,
  CLSID_HTMLVIEWER = 0x1004007,
  CLSID_WEB = 0x1005000,
  CLSID_WEBUTIL = 0x1005001,
  CLSID_WEBRESP = 0x1005002,  // a QueryInterface id only; the shell makes none
  CLSID_WEBOPTS = 0x1005004,
  CLSID_MEDIA_BASE = 0x1005500,  // base class of IShell_GetHandler for media
  CLSID_MEDIA = 0x1005503,
  CLSID_NAVAPPLET = 0x01013284,  // made by the applet module entry, not by the shell
  CLSID_ACTIVEAPPLET = 0x20000B3F,  // what IShell_ActiveApplet reports
};
