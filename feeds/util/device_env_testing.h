// For tests only: empties the process's device-information record, as in a new process.
#pragma once

namespace feeds_device_testing {
void reset();
}
