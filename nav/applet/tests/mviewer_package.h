// The built-in "mviewer.bar" with some of its strings changed, for tests that point the applet
// at their own server (strings 99 to 101: the base, stock-page and top addresses).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nav/host/packages.h"
#include "nav/package/package.h"
#include "platform/base/text.h"

namespace navtest {

// Changes of the built-in "mviewer.bar": a string's new text, or none to leave it out.
using StringChanges = std::map<std::uint32_t, std::optional<std::string>>;

// The built-in "mviewer.bar" with `changes` applied (new ids are added at the end).
inline std::vector<std::uint8_t> changed_mviewer(const StringChanges& changes) {
  EnvSettings s{};
  Host_FillBuiltInPackages(&s);
  nav::package::Bytes image;
  for (std::uint32_t i = 0; i < s.package_count; ++i)
    if (std::string(s.packages[i].name) == "mviewer.bar") image = {s.packages[i].image, s.packages[i].size};
  nav::package::Writer writer;
  std::map<std::string, std::optional<std::string>> named;
  for (auto& [id, text] : changes) named[nav::package::name_key(std::to_string(id) + ".STR")] = text;
  nav::package::Reader reader(image);
  while (auto entry = reader.next()) {
    auto it = named.find(nav::package::name_key(entry->header.name));
    if (it == named.end()) {
      writer.add(entry->header.name, entry->data);
      continue;
    }
    if (it->second) {
      const auto bytes = nav::package::string_entry_bytes(platform::utf8_to_utf16(*it->second));
      writer.add(entry->header.name, bytes);
    }
    named.erase(it);
  }
  for (auto& [id, text] : changes) {
    const std::string name = std::to_string(id) + ".STR";
    if (text && named.count(nav::package::name_key(name))) {
      const auto bytes = nav::package::string_entry_bytes(platform::utf8_to_utf16(*text));
      writer.add(name, bytes);
    }
  }
  return writer.finish();
}

}  // namespace navtest
