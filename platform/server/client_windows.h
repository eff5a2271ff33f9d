// The route to other programs' windows (platform/win/remote.h) through the device server.
#pragma once

namespace platform::server {

// Installs the route and the handlers of what other programs send this one.
void install_remote_windows();

}  // namespace platform::server
