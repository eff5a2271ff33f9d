// An IWeb that answers every request from a script of answers (status, content type, declared
// length, body bytes) instead of the network, delivered through the ring like the real one; the
// viewer takes it as its option 0x31003. It logs the addresses it was asked for.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "nav/web/web.h"

namespace htmltest {

struct Answer {
  std::int32_t status = 200;
  std::string content_type;  // empty: none
  std::uint32_t length = 0;  // the declared length
  std::string body;
};

struct ScriptedWeb;
// A new object (one reference) on the shell; null without memory.
ScriptedWeb* ScriptedWeb_New(IShell* shell);
IWeb* ScriptedWeb_Web(ScriptedWeb* web);
// The next request takes the first answer; without one it gets status 0.
void ScriptedWeb_Add(ScriptedWeb* web, const Answer& answer);
const std::vector<std::string>& ScriptedWeb_Requests(ScriptedWeb* web);

}  // namespace htmltest
