// The stand-ins' log and scripted answers.
#include "nav/applet/core/tests/doubles.h"

#include <cstdio>
#include <map>

#include "nav/env/helpers.h"

namespace coretest {

namespace {

std::map<std::string, long>& answers() {
  static std::map<std::string, long> a;
  return a;
}

}  // namespace

// The call is logged before the answer is looked up. The lookup uses the bare name, so one
// scripted answer serves every argument list.
long record_call(const std::string& name, const std::string& args, long fallback) {
  calls().push_back({name + "(" + args + ")", Helper_GetUpTimeMS()});
  auto it = answers().find(name);
  return it == answers().end() ? fallback : it->second;
}

std::vector<Call>& calls() {
  static std::vector<Call> c;
  return c;
}

std::vector<std::string> call_texts() {
  std::vector<std::string> out;
  for (const Call& c : calls()) out.push_back(c.text);
  return out;
}

// Matching includes the opening parenthesis, so a name that is only the beginning of a longer one
// is not counted: "Track_Add" does not match "Track_AddFix(".
int count(const std::string& name) {
  int n = 0;
  for (const Call& c : calls())
    if (c.text.compare(0, name.size() + 1, name + "(") == 0) ++n;
  return n;
}

// Scripted answers go too, so a test that resets between cases must set them again afterwards.
void reset() {
  calls().clear();
  answers().clear();
}

void answer(const std::string& name, long value) { answers()[name] = value; }

std::string rect_text(const NavRect* r) {
  if (!r) return "null";
  char t[64];
  std::snprintf(t, sizeof t, "%d,%d,%d,%d", r->x, r->y, r->dx, r->dy);
  return t;
}

std::string key_text(std::uint16_t key) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%04X", key);
  return t;
}

}  // namespace coretest
