// The keeper of named objects that the server's client installs (see platform/base/sync.h).
#pragma once

#include <memory>

#include "platform/base/sync.h"

namespace platform::server {

std::shared_ptr<NamedObjectHost> make_object_host();

}  // namespace platform::server
