// For tests only: forgets the log's settings and the temporary folder, as in a new process.
#pragma once

namespace feeds_log_testing {
void reset();
}
