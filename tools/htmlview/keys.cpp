/*
 * Turns the text of a key list into Key records and prints the names it accepts. parse_keys cuts
 * the list at its commas first, then matches each word against kKeys, which key_names prints too,
 * so a new row is both accepted and listed. Pen taps are not in the table: both functions handle
 * them separately and must be kept in step.
 */
#include "tools/htmlview/keys.h"

#include <cstdlib>

#include "nav/env/applet.h"

namespace htmlview {
namespace {

struct Named {
  const char* name;
  Key key;
  const char* help;
};

const Named kKeys[] = {
    {"up", {Key::Kind::Key, KEY_UP}, "Up"},
    {"down", {Key::Kind::Key, KEY_DOWN}, "Down"},
    {"left", {Key::Kind::Key, KEY_LEFT}, "Left"},
    {"right", {Key::Kind::Key, KEY_RIGHT}, "Right"},
    {"select", {Key::Kind::Key, KEY_SELECT}, "Select"},
    {"clr", {Key::Kind::Key, KEY_CLR}, "Clear"},
    {"clear", {Key::Kind::Key, KEY_CLR}, "Clear (as clr)"},
    {"0", {Key::Kind::Key, KEY_0}, "digit 0"},
    {"1", {Key::Kind::Key, KEY_1}, "digit 1"},
    {"2", {Key::Kind::Key, KEY_2}, "digit 2"},
    {"3", {Key::Kind::Key, KEY_3}, "digit 3"},
    {"4", {Key::Kind::Key, KEY_4}, "digit 4"},
    {"5", {Key::Kind::Key, KEY_5}, "digit 5"},
    {"6", {Key::Kind::Key, KEY_6}, "digit 6"},
    {"7", {Key::Kind::Key, KEY_7}, "digit 7"},
    {"8", {Key::Kind::Key, KEY_8}, "digit 8"},
    {"9", {Key::Kind::Key, KEY_9}, "digit 9"},
    {"star", {Key::Kind::Key, KEY_STAR}, "*"},
    {"pound", {Key::Kind::Key, KEY_POUND}, "#"},
    {"soft1", {Key::Kind::Key, KEY_SOFT1}, "left soft key"},
    {"soft2", {Key::Kind::Key, KEY_SOFT2}, "right soft key"},
    {"rotate", {Key::Kind::Rotate, 0}, "swap the view's width and height (240 x 320 <-> 320 x 240)"},
};

std::optional<int> coordinate(const std::string& text) { return whole_number(text.c_str(), -32768, 32767); }

}  // namespace

std::optional<std::vector<Key>> parse_keys(const std::string& list, std::string& problem) {
  std::vector<std::string> words;
  // An empty list or a trailing comma still gives an empty word, which matches no name and fails
  // the whole list.
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    words.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::vector<Key> keys;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.rfind("pen:", 0) == 0) {
      const auto x = coordinate(w.substr(4));
      // The split has already cut the tap in two: pen:10,20 arrives as "pen:10" and "20", so Y is
      // the next word, if there is one.
      const auto y = i + 1 < words.size() ? coordinate(words[i + 1]) : std::nullopt;
      if (!x || !y) {
        problem = "bad pen key '" + w + "' (pen:X,Y)";
        return std::nullopt;
      }
      // Skips the Y word; otherwise pen:10,5 would also press digit 5.
      ++i;
      keys.push_back({Key::Kind::Pen, 0, *x, *y});
      continue;
    }
    const Named* found = nullptr;
    for (const Named& n : kKeys)
      if (w == n.name) found = &n;
    if (!found) {
      problem = "unknown key '" + w + "' (htmlview --keys lists them)";
      return std::nullopt;
    }
    keys.push_back(found->key);
  }
  return keys;
}

std::string key_names() {
  std::string out;
  for (const Named& n : kKeys) out += std::string(n.name) + "\t" + n.help + "\n";
  out += "pen:X,Y\ta pen tap at X,Y\n";
  return out;
}

std::optional<int> whole_number(const char* text, long lo, long hi) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Empty text needs its own test, because strtol then leaves end on the terminator as if all was
  // read. "24x" stops at the x and is refused. An overflow comes back as the limit of long, which
  // the range test refuses while hi and lo lie inside those limits.
  if (!*text || *end || v < lo || v > hi) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace htmlview
