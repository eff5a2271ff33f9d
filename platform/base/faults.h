// Failures on purpose. The platform's files, registry, serial ports, network and process start
// ask here before they act, so a test can reach every failure branch of a program: in its own
// process through inject(), or for a program it starts through the [faults] section of
// device.ini ("site = error" or "site = error,times", site optionally "site:subject").
//
// Sites in use: "file.open", "file.read", "file.write", "file.delete", "file.move",
// "dir.create", "registry.open", "registry.set", "registry.query", "process.start",
// "library.load", "serial.open", "serial.read", "serial.write", "serial.settings",
// "serial.control" (subject: the port, "COM3"), "net.connect", "net.send", "net.receive", "gdi.create"
// (subjects "bitmap", "dc" and "font").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/api/types.h"

namespace platform {

// Makes `site` fail with `error` the next `times` times (-1: until cleared). A subject narrows
// it to one path, key or program (compared with the platform's case folding).
void inject_fault(std::string_view site, DWORD error, int times = -1, std::u16string_view subject = {});
void clear_faults();

// The error to fail with at this site for this subject, if a fault is armed; consumes one use.
std::optional<DWORD> injected_fault(std::string_view site, std::u16string_view subject = {});

// A fault's "error[,times]": an error code above 0 and how many times it fires (a count above
// 0; -1, until cleared, when left out), each in decimal or "0x" hexadecimal. Nothing when the
// text has another form.
struct FaultValue {
  DWORD error;
  int times;
};
std::optional<FaultValue> parse_fault_value(std::string_view value);

// Arms one "site[:subject] = error[,times]" line (the device profile's [faults] section); false,
// and nothing armed, when the site is empty or the value has another form.
bool load_fault_line(std::string_view key, std::string_view value);

}  // namespace platform
