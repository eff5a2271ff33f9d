/*
 * Finds the phone file that a name means and looks up what the device's profile maps it to.
 * find_phone_file passes one path, or one per searched folder, to try_candidate, which resolves it
 * on the device and returns it as spelled on disk. host_program_for and handler_for read the
 * profile's tables; url_scheme and file_extension make lower-case keys that fit handler_for.
 */
#include "platform/kernel/program_table.h"

#include <vector>

#include "platform/base/text.h"
#include "platform/device/device.h"

namespace platform {

namespace {

bool has_separator(std::u16string_view name) { return name.find_first_of(u"\\/") != std::u16string_view::npos; }

// The phone path of a resolved host path, spelled as on disk.
PhonePath phone_path_of(const HostPath& host) {
  // Cuts "Windows/a.exe" at the slash into the parts "Windows" and "a.exe"; an empty relative path
  // gives no parts.
  PhonePath out;
  std::string_view rest = host.relative;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    out.parts.push_back(utf8_to_utf16(rest.substr(0, slash)));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return out;
}

// The existing file at `candidate` (or, for a name without an extension, with ".exe").
Result<PhonePath> try_candidate(const Device& device, const PhonePath& candidate, bool add_exe) {
  // The name as given comes first, so an existing "calc" wins over "calc.exe". A dot anywhere in
  // the name, as in "a.b", keeps ".exe" from being added.
  std::vector<PhonePath> tries{candidate};
  if (add_exe && candidate.name().find(u'.') == std::u16string::npos) {
    PhonePath with_exe = candidate;
    with_exe.parts.back() += u".exe";
    tries.push_back(std::move(with_exe));
  }
  DWORD first_error = ERROR_FILE_NOT_FOUND;
  for (std::size_t i = 0; i < tries.size(); ++i) {
    auto landed = resolve(device, tries[i]);
    DWORD error = ERROR_SUCCESS;
    if (!landed) error = landed.error();
    else if (!landed->exists) error = ERROR_FILE_NOT_FOUND;
    else if (landed->is_directory) error = ERROR_ACCESS_DENIED;
    else return phone_path_of(*landed);
    // If both tries fail, the caller learns why the name as given failed. When "calc" is a folder
    // and "calc.exe" is missing, the error is ERROR_ACCESS_DENIED.
    if (i == 0) first_error = error;
  }
  return Error{first_error};
}

}  // namespace

Result<PhonePath> find_phone_file(const Device& device, std::u16string_view name, const FindOptions& options) {
  // One separator is enough to turn the search off: first_folder, the current folder and
  // "\Windows" then play no part.
  if (has_separator(name)) {
    auto parsed = parse_phone_path(name);
    if (!parsed) return Error{parsed.error()};
    if (parsed->is_root()) return Error{ERROR_ACCESS_DENIED};
    return try_candidate(device, *parsed, options.add_exe);
  }
  // A bare file name: check that it can be a name at all, then search the folders.
  auto alone = parse_phone_path(std::u16string(u"\\") + std::u16string(name));
  if (!alone) return Error{alone.error()};
  // The search below uses parts[0] alone, so parsing must leave exactly one part.
  if (alone->parts.size() != 1) return Error{ERROR_FILE_NOT_FOUND};
  std::vector<PhonePath> folders;
  if (options.first_folder) folders.push_back(*options.first_folder);
  folders.push_back(current_directory());
  folders.push_back(PhonePath{{u"Windows"}});
  for (const auto& folder : folders) {
    auto found = try_candidate(device, folder.child(alone->parts[0]), options.add_exe);
    if (found) return found;
  }
  // Errors from the single folders are dropped: even if the only match was a directory, the search
  // ends with "not found".
  return Error{ERROR_FILE_NOT_FOUND};
}

std::optional<std::string> host_program_for(const Device& device, const PhonePath& program) {
  const auto* table = device.profile().section("programs");
  if (!table || program.is_root()) return std::nullopt;
  const std::u16string full = program.str();
  std::optional<std::string> by_name;
  for (const auto& [key, value] : table->entries) {
    // An entry without a value counts as absent, so a later entry can still match.
    if (value.empty()) continue;
    auto phone_key = utf8_to_utf16(key);
    if (has_separator(phone_key)) {
      auto parsed = parse_phone_path(phone_key);
      if (parsed && equal_nocase(parsed->str(), full)) return expand_host_path(value);
    } else if (!by_name && equal_nocase(phone_key, program.name())) {
      // The first bare-name match is kept but not returned yet, because a full-path entry further
      // down must still win.
      by_name = expand_host_path(value);
    }
  }
  return by_name;
}

std::optional<std::u16string> handler_for(const Device& device, std::string_view scheme_or_extension) {
  // file_extension gives an empty string for a name without a dot, which therefore has no handler.
  if (scheme_or_extension.empty()) return std::nullopt;
  auto value = device.profile().get("handlers", scheme_or_extension);
  if (!value || value->empty()) return std::nullopt;
  return utf8_to_utf16(*value);
}

std::string url_scheme(std::u16string_view text) {
  auto colon = text.find(u':');
  // One letter before the colon would be a drive; the phone has none, but such text is no URL.
  if (colon == std::u16string_view::npos || colon < 2) return {};
  auto is_alpha = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  auto is_digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  if (!is_alpha(text[0])) return {};
  std::string scheme;
  for (char16_t c : text.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != u'+' && c != u'-' && c != u'.') return {};
    // Only ASCII characters get past the check above, so narrowing to char loses nothing.
    scheme += static_cast<char>(c);
  }
  return ascii_lower(scheme);
}

std::string file_extension(const PhonePath& path) {
  auto name = path.name();
  auto dot = name.rfind(u'.');
  // The last dot decides: "a.tar.GZ" gives ".gz", and "name." gives just ".".
  if (dot == std::u16string::npos) return {};
  return ascii_lower(utf16_to_utf8(std::u16string_view(name).substr(dot)));
}

}  // namespace platform
