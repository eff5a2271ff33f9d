// Runs out of memory on purpose, as the reader would on a failed allocation: the log line, the
// message box, and the end once the box is answered.
#include "feeds/util/diag_log.h"

int main() {
  ConfigureLog(kReaderLogSettings);
  OnOutOfMemory(123456);
}
