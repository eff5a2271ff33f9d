// The device profile's text format: "[section]" lines and "key = value" lines; "#" and ";"
// begin comments. Section and key names compare with the platform's case folding, so phone
// paths can be keys. Order is kept when written back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class IniFile {
 public:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };

  // Why a text cannot be taken as a profile: the line (from 1) and what is wrong with it.
  struct ParseError {
    int line = 0;
    std::string reason;
  };
  // Says why a section's value cannot be used, or nothing when it can.
  using ValueCheck =
      std::function<std::optional<std::string>(std::string_view section, std::string_view key, std::string_view value)>;

  // Parses the text. A line that is neither "[section]", "key = value" nor a comment, or a
  // value that `check` refuses, fails the whole text: nothing, and `error` says where and why.
  static std::optional<IniFile> parse(std::string_view text, ParseError* error = nullptr, const ValueCheck& check = {});
  std::string serialize() const;

  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  std::string get_or(std::string_view section, std::string_view key, std::string_view fallback) const;
  long get_int(std::string_view section, std::string_view key, long fallback) const;
  void set(std::string_view section, std::string_view key, std::string_view value);
  bool remove(std::string_view section, std::string_view key);

  const Section* section(std::string_view name) const;
  const std::vector<Section>& sections() const { return sections_; }

 private:
  Section& section_for_write(std::string_view name);
  std::vector<Section> sections_;
};

}  // namespace platform
