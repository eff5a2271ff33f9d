// The resource description compiler: the project's resource text (a ".res" file beside each
// deliverable) into the entries of a resource image (platform/win/resource_image.h).
//
// The text is UTF-8, one statement a line, "#" starts a comment. Numbers are decimal or 0x hex;
// wherever a number stands, the platform's symbolic constants (WS_VISIBLE, BS_AUTOCHECKBOX,
// IDOK, VK_F1 ...) may stand too, joined with "|". Texts are in double quotes with \n, \t, \\,
// \" and \uXXXX escapes. Ids are numbers or quoted names.
//
//   language 0x0404                       resources below carry this language (default 0)
//   string 1 "Tripvane"                   a string of the string table
//   icon 101 "app.png"                    pictures (BMP or PNG), paths relative to the .res file
//   bitmap 124 "list.bmp"
//   rcdata 101 file "data.bin"            raw data from a file, a text (UTF-8) or hex bytes
//   rcdata 102 text "hello"
//   data "BAR" 7 hex "00 01 02"           raw data of a type of its own
//   accelerators 105                      keys: a quoted character, or a virtual key with flags
//     "Q" 1 CONTROL VIRTKEY
//   end
//   menu 120                              items and pop-ups; flags GRAYED, CHECKED, DISABLED
//     popup "Menu"
//       item "Open" 40000
//       separator
//     end
//   end
//   softkeys 120 [menu 121]               a soft-key bar; a button's caption is a string id or
//     button 40000 caption 131            a text; "popup N" opens pop-up N of the bar's menu
//     button 40001 "ZOOM" GRAYED
//   end
//   dialog 112 0 0 135 107                x, y, width, height in dialog units
//     caption "GPS"
//     style WS_POPUP | WS_VISIBLE         (optional) exstyle EXPR, font POINTS "face", menu ID,
//     control "text" 1000 BUTTON BS_AUTOCHECKBOX | WS_TABSTOP 5 5 100 10 [EXSTYLE]
//   end                                   controls are WS_CHILD | WS_VISIBLE; classes BUTTON,
//                                         EDIT, STATIC, LISTBOX, SCROLLBAR, COMBOBOX or a text
//   version
//     file 1.0.0.1
//     product 1.0.0.1
//     value "CompanyName" "Roventa"
//   end
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/resource_image.h"

namespace rescomp {

struct Diagnostic {
  int line = 0;
  std::string message;
};

struct Compiled {
  std::vector<platform::res::Entry> entries;
  std::vector<std::filesystem::path> inputs;  // files the text named (for the build's depfile)
};

// `folder` is where relative file names resolve. Errors name the first bad line.
struct Outcome {
  bool ok = false;
  Compiled compiled;
  Diagnostic error;
};
Outcome compile(std::string_view text, const std::filesystem::path& folder);

}  // namespace rescomp
