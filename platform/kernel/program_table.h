// The device's program table and handler table (device.ini [programs] and [handlers]), and how
// a program or document name given by a program finds its phone file.
//
//   [programs]  phone program path = host executable ("\Windows\iexplore.exe = ${bin}/standin");
//               a key without a folder ("Roventa.exe") matches that file name in any folder.
//   [handlers]  URL scheme ("http") or document extension (".htm") = phone program path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/device/paths.h"

namespace platform {

class Device;

struct FindOptions {
  // Searched first for a name without a folder (ShellExecuteEx's lpDirectory).
  std::optional<PhonePath> first_folder;
  // A name without an extension is also tried with ".exe" (program starts).
  bool add_exe = true;
};

// The existing phone file that `name` names, spelled as it is on disk. A name without a folder
// is looked for in the first folder, the current folder and "\Windows", in that order.
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND (a folder on the way is missing), ERROR_ACCESS_DENIED
// (a folder), or the error of a name that cannot be a path.
Result<PhonePath> find_phone_file(const Device& device, std::u16string_view name, const FindOptions& options = {});

// The host executable that the program table maps `program` to (${bin} expanded). An entry
// for the full path wins over one for the bare file name.
std::optional<std::string> host_program_for(const Device& device, const PhonePath& program);

// The phone program registered for a URL scheme ("http") or a document extension (".htm").
std::optional<std::u16string> handler_for(const Device& device, std::string_view scheme_or_extension);

// The scheme of a URL ("http" for "HTTP://x"), lower case; empty when `text` is not a URL.
std::string url_scheme(std::u16string_view text);

// The extension of a phone path's file name, lower case with its dot (".htm"); empty for none.
std::string file_extension(const PhonePath& path);

}  // namespace platform
