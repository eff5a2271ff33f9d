// Failures on purpose. The platform's files, registry, serial ports, network and process start
// ask here before they act, so a test can reach every failure branch of a program: in its own
// process through inject_fault(), or for a program it starts through the [faults] section of
// device.ini ("site = VALUE", site optionally "site:subject"). A VALUE is
//   error              the error code, at every pass until cleared
//   error,times        at the first `times` passes
//   error,times,from   at `times` passes from the `from`-th on ("5,1,3": only the third)
//   kill               the process ends by SIGKILL at the first pass
//   kill,pass          ... at the `pass`-th one
// A pass is one call of the site that the entry's site and subject match; every armed entry
// that a call matches counts that call, and each acts on its own passes.
//
// Sites in use: "file.open", "file.read", "file.write", "file.delete", "file.move" (asked once
// per move with both the source and the target as subjects), "dir.create", "registry.open",
// "registry.set", "registry.query", "process.start", "library.load", "serial.open",
// "serial.read", "serial.write", "serial.settings", "serial.control" (subject: the port,
// "COM3"), "net.connect", "net.send", "net.receive", "gdi.create" (subjects "bitmap", "dc" and
// "font").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/api/types.h"

namespace platform {

// Makes `site` fail with `error` at `times` passes (-1: until cleared) from its `from`-th on. A
// subject narrows it to one path, key or program (compared whole, with the platform's case
// folding).
void inject_fault(std::string_view site, DWORD error, int times = -1, std::u16string_view subject = {}, int from = 1);
void clear_faults();

// Counts one pass of the site for every armed entry that matches the subject (or, when given,
// the second subject), and answers the error of the first entry that acts on its pass. An entry
// whose action is a kill ends the process with SIGKILL at its pass.
std::optional<DWORD> injected_fault(std::string_view site, std::u16string_view subject = {},
                                    std::u16string_view second_subject = {});

// A [faults] value: an error code above 0 with the number of passes it fails (-1: every one)
// and the first of them, or a kill at one pass. Numbers are above 0, in decimal or "0x"
// hexadecimal. Nothing when the text has another form.
struct FaultValue {
  DWORD error = 0;  // 0 for a kill
  int times = -1;
  int from = 1;
  bool kill = false;
};
std::optional<FaultValue> parse_fault_value(std::string_view value);

// Arms one "site[:subject] = VALUE" line (the device profile's [faults] section); false, and
// nothing armed, when the site is empty or the value has another form.
bool load_fault_line(std::string_view key, std::string_view value);

}  // namespace platform
