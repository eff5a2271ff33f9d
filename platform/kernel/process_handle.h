// Process handles: kernel objects for programs of the device, started by this program or opened
// by their id. Each is signalled when its program ends; the device server, which started the
// program and reaps it, says when and with which exit code.
#pragma once

#include "platform/server/processes.h"
