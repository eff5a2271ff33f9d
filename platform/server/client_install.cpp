// Every program built on the platform talks to its device's server: this unit (linked whole
// into each of them) installs the device-wide ids, named objects and the route to other
// programs' windows at start-up. Nothing is connected until a program first needs it.
#include "platform/base/ids.h"
#include "platform/server/client.h"
#include "platform/server/client_sync.h"
#include "platform/server/client_windows.h"
#include "platform/server/processes.h"

namespace platform::server {
namespace {

DWORD device_id(IdKind kind) {
  // A reader thread takes its id from its own connection (and never makes one).
  if (Connection* reader = reader_connection()) return reader->allocate(kind);
  auto c = Connection::get();
  if (!c) return 0;  // no server: the process falls back to ids of its own
  return (*c)->allocate(kind);
}

struct Install {
  Install() {
    set_id_source(device_id);
    set_named_object_host(make_object_host());
    install_remote_windows();
    install_process_handlers();
  }
};
Install install;

}  // namespace
}  // namespace platform::server
