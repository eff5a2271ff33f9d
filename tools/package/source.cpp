/*
 * Reads a package source line by line and turns its string, image and file lines into named blocks
 * of bytes. String text runs through unescape, which decodes UTF-8 and escapes into UTF-16; images
 * are either encoded from a text picture or taken as they are, with a media header put in front.
 * read_source appends the entries in source order and stops at the first problem, with the file
 * and line in the message. Entries from the lines before it stay in the vector, so a caller must
 * go by the return value.
 */
#include "tools/package/source.h"

#include <fstream>
#include <sstream>

#include "nav/package/package.h"
#include "tools/package/picture.h"

namespace package_tool {

namespace {

// An empty file is a success with no bytes; a file that cannot be opened or a failing read gives
// false.
bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// One code point from UTF-8; false on ill-formed input (overlong forms and surrogates included).
bool next_code_point(const std::string& s, std::size_t& i, char32_t& cp) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  // The lead byte tells how many bytes follow and which of its own bits count. For E9 97 9C two
  // follow: E9 gives 9, then cp becomes 0x257, then 0x95DC.
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || i + extra >= s.size()) return false;
  cp = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
  for (int k = 1; k <= extra; ++k) {
    unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) return false;
    cp = cp << 6 | (c & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Refuses a value that a shorter form could hold: C0 AF gives 0x2F, below the 0x80 that two
  // bytes start at.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}

// Above 0xFFFF the value is split into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving
// D83D and DE00.
void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool parse_id(const std::string& s, unsigned& id) {
  // Five digits at most, so stoul cannot overflow; 70000 passes here and fails the range check
  // below.
  if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  id = static_cast<unsigned>(std::stoul(s));
  return id <= 0xFFFF;
}

std::string mime_for(const std::filesystem::path& file) {
  auto ext = nav::package::name_key(file.extension().string());
  if (ext == ".png") return "image/png";
  if (ext == ".bmp") return "image/bmp";
  if (ext == ".wav") return "audio/wav";
  return {};
}

}  // namespace

bool unescape(const std::string& text, std::u16string& out, std::string& error) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      char32_t cp;
      if (!next_code_point(text, i, cp)) {
        error = "text is not UTF-8";
        return false;
      }
      append_utf16(out, cp);
      continue;
    }
    if (i + 1 >= text.size()) {
      error = "a lone backslash at the end";
      return false;
    }
    char c = text[i + 1];
    i += 2;
    switch (c) {
      case 'n': out += u'\n'; break;
      case 'r': out += u'\r'; break;
      case 't': out += u'\t'; break;
      case '"': out += u'"'; break;
      case '\\': out += u'\\'; break;
      case 'u': {
        if (i + 4 > text.size()) {
          error = "\\u needs four hexadecimal digits";
          return false;
        }
        // stoul may stop early or throw, so the count of characters used decides: "12G4" uses two,
        // and "zzzz" throws and counts as none.
        std::size_t used = 0;
        unsigned long v = 0;
        try {
          v = std::stoul(text.substr(i, 4), &used, 16);
        } catch (...) {
          used = 0;
        }
        if (used != 4) {
          error = "\\u needs four hexadecimal digits";
          return false;
        }
        out += static_cast<char16_t>(v);
        i += 4;
        break;
      }
      default:
        error = std::string("unknown escape \\") + c;
        return false;
    }
  }
  return true;
}

bool read_source(const std::filesystem::path& source, std::vector<SourceEntry>& entries, SourceError& error) {
  std::ifstream in(source);
  if (!in) {
    error.message = source.string() + ": cannot be read";
    return false;
  }
  const auto folder = source.parent_path();
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& what) {
    error.message = source.string() + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blanks at the end of a line go here, so text that needs them has to be quoted.
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    std::istringstream words(t);
    std::string keyword;
    words >> keyword;
    if (keyword == "string") {
      std::string id_text;
      words >> id_text;
      unsigned id;
      if (!parse_id(id_text, id)) return fail("expected a string id from 0 to 65535");
      std::string rest;
      std::getline(words, rest);
      // Only the one blank after the id is a separator. More blanks belong to the text, and a
      // quote opens quoted text only right after that blank.
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      if (!rest.empty() && rest.front() == '"') {
        // The size test catches a lone quote mark, which is both the first and the last character.
        if (rest.size() < 2 || rest.back() != '"') return fail("unterminated quoted text");
        rest = rest.substr(1, rest.size() - 2);
      }
      std::u16string text;
      std::string why;
      if (!unescape(rest, text, why)) return fail(why);
      entries.push_back({std::to_string(id) + ".STR", nav::package::string_entry_bytes(text)});
    } else if (keyword == "image") {
      std::string id_text, file, format, extra;
      words >> id_text >> file >> format >> extra;
      unsigned id;
      if (!parse_id(id_text, id)) return fail("expected an image id from 0 to 65535");
      if (file.empty() || !extra.empty()) return fail("expected \"image ID FILE [png|bmp]\"");
      std::vector<std::uint8_t> bytes;
      if (!read_file(folder / file, bytes)) return fail(file + " cannot be read");
      std::string mime;
      std::vector<std::uint8_t> media;
      // The extension is compared as written, so ".PIX" is not taken for a text picture.
      if (std::filesystem::path(file).extension() == ".pix") {
        Picture picture;
        std::string why;
        if (!parse_picture(std::string(bytes.begin(), bytes.end()), picture, why)) return fail(file + ": " + why);
        if (format == "bmp") {
          mime = "image/bmp";
          media = encode_bmp8(picture);
        } else if (format == "png") {
          mime = "image/png";
          if (!encode_png8(picture, media, why)) return fail(file + ": " + why);
        } else {
          return fail("a .pix picture needs the format png or bmp");
        }
      } else {
        if (!format.empty()) return fail("only .pix pictures take a format");
        mime = mime_for(file);
        if (mime.empty()) return fail(file + ": not a .png, .bmp, .wav or .pix file");
        media = std::move(bytes);
      }
      auto header = nav::package::media_header(mime);
      std::vector<std::uint8_t> data(header.begin(), header.end());
      data.insert(data.end(), media.begin(), media.end());
      entries.push_back({std::to_string(id) + ".IMG", std::move(data)});
    } else if (keyword == "file") {
      std::string name, file, extra;
      words >> name >> file >> extra;
      if (name.empty() || file.empty() || !extra.empty()) return fail("expected \"file NAME FILE\"");
      // Checked before the file is opened, so a long name is what gets reported even if the file
      // is missing too.
      if (name.size() > nav::package::kMaxNameLength) return fail("entry names have at most 12 characters");
      std::vector<std::uint8_t> bytes;
      if (!read_file(folder / file, bytes)) return fail(file + " cannot be read");
      entries.push_back({name, std::move(bytes)});
    } else {
      return fail("unknown keyword \"" + keyword + "\"");
    }
    // Each branch above has added one entry or returned, so back() belongs to this line.
    if (entries.back().data.size() > 0x7FFFFFFF) return fail("entry too large");
  }
  return true;
}

}  // namespace package_tool
