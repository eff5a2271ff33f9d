// device journal: print the journal, one JSON record a line.
#include <iostream>

#include "platform/device/device.h"
#include "platform/device/journal.h"
#include "tools/device/command.h"

namespace {

int run(platform::Device& d, const device_tool::Args& args) {
  if (!args.empty()) return device_tool::usage_error("journal");
  for (const auto& record : platform::read_journal(d)) std::cout << record.dump() << "\n";
  return 0;
}

device_tool::DeviceCommand command("journal", "journal", run);

}  // namespace
