// Placeholder files of installed programs: an empty file at each phone path of the program
// table that names a folder, so that file searches (and program starts, which need the phone
// file) see the program. Made when a device is first created.
#pragma once

#include "platform/base/result.h"

namespace platform {

class Device;

// Creates the missing folders and files; existing files are left as they are.
Result<void> create_program_placeholders(const Device& device);

// Copies the files of the profile's [files] section ("phone path = host file") that are missing
// on the device; host files that do not exist are skipped.
Result<void> install_package_files(const Device& device);

}  // namespace platform
