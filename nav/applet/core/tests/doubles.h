// The stand-ins' log and answers: each stand-in logs "Name(arguments)" with the fake clock's
// time and answers what the test scripted for its name (else its default).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nav/draw/draw.h"  // NavRect

namespace coretest {

struct Call {
  std::string text;  // "Name(arguments)"
  std::uint32_t at;  // Helper_GetUpTimeMS when it was called
};

std::vector<Call>& calls();
// The logged texts, in order.
std::vector<std::string> call_texts();
// How often `name` was called.
int count(const std::string& name);
// Empties the log and forgets every answer.
void reset();
// Logs "name(args)" and answers what the test scripted for `name`, else `fallback`.
long record_call(const std::string& name, const std::string& args, long fallback);
// A rectangle as "x,y,dx,dy" ("null" without one).
std::string rect_text(const NavRect* r);
// A key code as the journal writes it ("0x0030").
std::string key_text(std::uint16_t key);
// The answer of the stand-in `name` from now on.
void answer(const std::string& name, long value);

}  // namespace coretest
