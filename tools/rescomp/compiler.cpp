/*
 * Turns a line-based resource text into binary resource entries. compile() hands the text to a
 * Compiler, which cuts it into lines, has tokenize() split them and reads the tokens through a
 * Line cursor. The first keyword picks the handler, and block handlers pull further lines until
 * "end". Structured resources are laid out in a Writer, file contents and raw data are taken as
 * bytes, and both are filed by add() under the current language. Strings wait in a map until the
 * language changes or the text ends. A Failure thrown anywhere stops the work and is caught in
 * run(), which adds the line number.
 */
#include "tools/rescomp/compiler.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/base/text.h"

namespace rescomp {

namespace {

using platform::res::Entry;
using platform::res::Key;
namespace res = platform::res;

// The symbolic constants a resource text may use.
const std::map<std::string, std::uint32_t>& symbols() {
  // Built once, on the first call; lookups are case-sensitive. Line::number() joins values by OR,
  // which suits single-bit flags but not numbered choices: BS_DEFPUSHBUTTON | BS_CHECKBOX is 0x1 |
  // 0x2 = 0x3, the same value as BS_AUTOCHECKBOX.
  static const std::map<std::string, std::uint32_t> table = {
      // window styles
      {"WS_OVERLAPPED", 0x00000000}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000},
      {"WS_MINIMIZE", 0x20000000}, {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000},
      {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000},
      {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000},
      {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000},
      {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000},
      {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_TOPMOST", 0x8}, {"WS_EX_WINDOWEDGE", 0x100},
      {"WS_EX_CLIENTEDGE", 0x200}, {"WS_EX_CONTEXTHELP", 0x400}, {"WS_EX_CONTROLPARENT", 0x10000},
      {"WS_EX_STATICEDGE", 0x20000}, {"WS_EX_CAPTIONOKBTN", 0x80000000},
      // dialog styles
      {"DS_ABSALIGN", 0x01}, {"DS_SYSMODAL", 0x02}, {"DS_3DLOOK", 0x04}, {"DS_FIXEDSYS", 0x08},
      {"DS_NOFAILCREATE", 0x10}, {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80},
      {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800},
      {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000},
      // buttons
      {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2}, {"BS_AUTOCHECKBOX", 0x3},
      {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7},
      {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20}, {"BS_ICON", 0x40},
      {"BS_BITMAP", 0x80}, {"BS_LEFT", 0x100}, {"BS_RIGHT", 0x200}, {"BS_CENTER", 0x300}, {"BS_TOP", 0x400},
      {"BS_BOTTOM", 0x800}, {"BS_VCENTER", 0xC00}, {"BS_PUSHLIKE", 0x1000}, {"BS_MULTILINE", 0x2000},
      {"BS_NOTIFY", 0x4000}, {"BS_FLAT", 0x8000},
      // statics
      {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3}, {"SS_BLACKRECT", 0x4},
      {"SS_GRAYRECT", 0x5}, {"SS_WHITERECT", 0x6}, {"SS_BLACKFRAME", 0x7}, {"SS_GRAYFRAME", 0x8},
      {"SS_WHITEFRAME", 0x9}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_BITMAP", 0xE}, {"SS_NOPREFIX", 0x80},
      {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200},
      // edits
      {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4}, {"ES_UPPERCASE", 0x8},
      {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
      {"ES_NOHIDESEL", 0x100}, {"ES_COMBOBOX", 0x200}, {"ES_OEMCONVERT", 0x400}, {"ES_READONLY", 0x800},
      {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},
      // list boxes, combo boxes, scroll bars
      {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"LBS_NOREDRAW", 0x4}, {"LBS_MULTIPLESEL", 0x8},
      {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_OWNERDRAWVARIABLE", 0x20}, {"LBS_HASSTRINGS", 0x40},
      {"LBS_USETABSTOPS", 0x80}, {"LBS_NOINTEGRALHEIGHT", 0x100}, {"LBS_MULTICOLUMN", 0x200},
      {"LBS_WANTKEYBOARDINPUT", 0x400}, {"LBS_EXTENDEDSEL", 0x800}, {"LBS_DISABLENOSCROLL", 0x1000},
      {"LBS_NODATA", 0x2000}, {"LBS_NOSEL", 0x4000}, {"LBS_STANDARD", 0x00A00003},
      {"CBS_SIMPLE", 0x1}, {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3}, {"CBS_OWNERDRAWFIXED", 0x10},
      {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_OEMCONVERT", 0x80}, {"CBS_SORT", 0x100},
      {"CBS_HASSTRINGS", 0x200}, {"CBS_NOINTEGRALHEIGHT", 0x400}, {"CBS_DISABLENOSCROLL", 0x800},
      {"CBS_UPPERCASE", 0x2000}, {"CBS_LOWERCASE", 0x4000}, {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1},
      // command ids
      {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6},
      {"IDNO", 7}, {"IDC_STATIC", 0xFFFF},
      // virtual keys for accelerators
      {"VK_BACK", 0x08}, {"VK_TAB", 0x09}, {"VK_RETURN", 0x0D}, {"VK_ESCAPE", 0x1B}, {"VK_SPACE", 0x20},
      {"VK_PRIOR", 0x21}, {"VK_NEXT", 0x22}, {"VK_END", 0x23}, {"VK_HOME", 0x24}, {"VK_LEFT", 0x25},
      {"VK_UP", 0x26}, {"VK_RIGHT", 0x27}, {"VK_DOWN", 0x28}, {"VK_INSERT", 0x2D}, {"VK_DELETE", 0x2E},
      {"VK_F1", 0x70}, {"VK_F2", 0x71}, {"VK_F3", 0x72}, {"VK_F4", 0x73}, {"VK_F5", 0x74}, {"VK_F6", 0x75},
      {"VK_F7", 0x76}, {"VK_F8", 0x77}, {"VK_F9", 0x78}, {"VK_F10", 0x79}, {"VK_F11", 0x7A}, {"VK_F12", 0x7B},
  };
  return table;
}

// A bar is the "|" between joined numbers. Commas and blanks give no token, so they separate
// values but cannot mark one as left out.
enum class Tok { word, number, text, bar, end };

struct Token {
  Tok kind;
  std::string text;  // word, or the decoded UTF-8 of a text
  // Set only for a number, while text keeps its spelling; raw() relies on that spelling for
  // versions.
  std::uint32_t value = 0;
};

// Not derived from a standard exception, so the std::logic_error handler in tokenize() lets a
// range failure pass through to run(). It carries no line number because run() knows the current
// one.
struct Failure {
  std::string message;
};

// One line split into tokens.
std::vector<Token> tokenize(std::string_view line) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
      ++i;
    } else if (c == '#') {
      // Starts a comment only outside quotes, since the branch for quotes consumes everything up
      // to the closing one. It also ends a word it touches: abc#def gives the word abc.
      break;
    } else if (c == '|') {
      out.push_back({Tok::bar, "|"});
      ++i;
    } else if (c == '"') {
      std::string text;
      ++i;
      // Tells a closing quote from running out of input. Only one line is visible here, so a text
      // cannot continue on the next; a line break inside it is written as \n.
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          text += d;
          continue;
        }
        if (i >= line.size()) throw Failure{"a text ends in a lone backslash"};
        char e = line[i++];
        switch (e) {
          case 'n': text += '\n'; break;
          case 't': text += '\t'; break;
          case 'r': text += '\r'; break;
          case '0': text += '\0'; break;
          case '\\': text += '\\'; break;
          case '"': text += '"'; break;
          case 'u': {
            if (i + 4 > line.size() ||
                line.substr(i, 4).find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
              throw Failure{"\\u needs four hex digits"};
            auto code = std::stoul(std::string(line.substr(i, 4)), nullptr, 16);
            i += 4;
            text += platform::utf16_to_utf8(std::u16string(1, static_cast<char16_t>(code)));
            break;
          }
          default: throw Failure{std::string("unknown escape \\") + e};
        }
      }
      if (!closed) throw Failure{"a text has no closing quote"};
      // Checked after the escapes are resolved, so the whole decoded text is covered before other
      // code converts it to UTF-16.
      if (!platform::is_valid_utf8(text)) throw Failure{"a text is not UTF-8"};
      out.push_back({Tok::text, std::move(text)});
    } else {
      std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '|' && line[i] != '"' &&
             line[i] != ',' && line[i] != '#' && line[i] != '\r')
        ++i;
      std::string word(line.substr(start, i - start));
      Token t{Tok::word, word};
      // Something that is not a whole number stays a word (a version such as 1.0.0.1).
      if ((word[0] >= '0' && word[0] <= '9') || word[0] == '-') {
        try {
          std::size_t used = 0;
          long long v = std::stoll(word, &used, 0);
          if (used == word.size()) {
            // The range spans signed 16-bit and unsigned 32-bit values. A negative number is
            // stored in two's complement, so -1 becomes 0xFFFFFFFF and signed_number() turns it
            // back.
            if (v < -32768 || v > 0xFFFFFFFFLL) throw Failure{"number out of range: " + word};
            t = {Tok::number, word, static_cast<std::uint32_t>(v)};
          }
        } catch (const std::logic_error&) {
        }
      }
      out.push_back(std::move(t));
    }
  }
  // Line tests the current token without a bounds check, so each list must finish with this token,
  // even for an empty line.
  out.push_back({Tok::end, ""});
  return out;
}

// A cursor over the tokens of one line. Each reader checks the kind before it advances and none
// steps past the end token, so p_ stays a valid index however short the line is.
class Line {
 public:
  explicit Line(std::vector<Token> tokens) : t_(std::move(tokens)) {}
  bool at_end() const { return t_[p_].kind == Tok::end; }
  const Token& peek() const { return t_[p_]; }
  bool peek_word(std::string_view w) const { return t_[p_].kind == Tok::word && t_[p_].text == w; }
  std::string word() {
    if (t_[p_].kind != Tok::word) throw Failure{"a keyword is missing"};
    return t_[p_++].text;
  }
  std::string text() {
    if (t_[p_].kind != Tok::text) throw Failure{"a quoted text is missing"};
    return t_[p_++].text;
  }
  // The next token as written, whatever it is.
  std::string raw() {
    if (t_[p_].kind == Tok::end) throw Failure{"a value is missing"};
    return t_[p_++].text;
  }
  // A number, a symbol, or several joined with "|".
  std::uint32_t number() {
    // A bar must be followed by another term. WS_POPUP | WS_CAPTION gives 0x80000000 | 0x00C00000
    // = 0x80C00000.
    std::uint32_t v = term();
    while (t_[p_].kind == Tok::bar) {
      ++p_;
      v |= term();
    }
    return v;
  }
  int signed_number() { return static_cast<std::int32_t>(number()); }
  // A resource id: a number (16-bit) or a quoted name.
  Key id() {
    if (t_[p_].kind == Tok::text) {
      auto name = platform::utf8_to_utf16(t_[p_++].text);
      if (name.empty()) throw Failure{"an empty name"};
      return Key{0, name};
    }
    std::uint32_t v = number();
    // Zero is refused here, which leaves a Key with id 0 and no name free to mean "none", as
    // dialog() uses it for its menu. Negative numbers fail as well, since they arrive as large
    // unsigned values.
    if (v == 0 || v > 0xFFFF) throw Failure{"an id must be 1 to 65535"};
    return Key{v, {}};
  }
  // Called once a line's values are read, so that surplus tokens are an error and not silently
  // dropped.
  void finish() {
    if (!at_end()) throw Failure{"unexpected \"" + t_[p_].text + "\""};
  }

 private:
  std::uint32_t term() {
    const Token& t = t_[p_];
    if (t.kind == Tok::number) {
      ++p_;
      return t.value;
    }
    if (t.kind == Tok::word) {
      auto it = symbols().find(t.text);
      // A word that starts with a digit is one tokenize() could not read in full as a number, such
      // as 12ab, so the message calls it a bad number and not an unknown name.
      if (it == symbols().end()) throw Failure{(t.text[0] >= '0' && t.text[0] <= '9' ? "bad number " : "unknown name ") + t.text};
      ++p_;
      return it->second;
    }
    throw Failure{"a number is missing"};
  }
  std::vector<Token> t_;
  std::size_t p_ = 0;
};

// Collects a resource's bytes in little-endian order whatever the host's own order is: u16(0x1234)
// appends 0x34, then 0x12. Values wider than 16 bits lose their upper part in u16(), so callers
// check ranges where that matters.
class Writer {
 public:
  void u16(std::uint32_t v) {
    b_.push_back(static_cast<std::uint8_t>(v));
    b_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  // Pass false for terminate where the format stores a length before the text, as string tables
  // and soft-key buttons do.
  void text(std::u16string_view s, bool terminate = true) {
    for (char16_t c : s) u16(c);
    if (terminate) u16(0);
  }
  // A name or ordinal field of a dialog template: 0xFFFF and the ordinal, or the text.
  void name_or_ordinal(const Key& k) {
    if (k.name.empty()) {
      u16(0xFFFF);
      u16(k.id);
    } else {
      text(k.name);
    }
  }
  // Pads relative to the start of this buffer, so the buffer must hold the resource from its first
  // byte. At 30 bytes it adds two zeros to reach 32; at 32 it adds none.
  void align4() {
    while (b_.size() % 4) b_.push_back(0);
  }
  // Moves the buffer out, so this is the last call on a Writer.
  std::vector<std::uint8_t> take() { return std::move(b_); }
  std::vector<std::uint8_t>& bytes() { return b_; }

 private:
  std::vector<std::uint8_t> b_;
};

std::u16string u16(const std::string& s) { return platform::utf8_to_utf16(s); }

class Compiler {
 public:
  // The lines are views into the caller's text, which must outlive this object. The loop condition
  // includes text.size(), so a text ending in a line break yields one last empty line, which
  // next() skips. A carriage return stays on the line and is dropped by tokenize().
  Compiler(std::string_view text, std::filesystem::path folder) : folder_(std::move(folder)) {
    std::size_t start = 0;
    while (start <= text.size()) {
      auto nl = text.find('\n', start);
      if (nl == std::string_view::npos) nl = text.size();
      lines_.emplace_back(text.substr(start, nl - start));
      start = nl + 1;
    }
  }

  // Works once per object, since the result is moved out. Entries reach the caller only if every
  // statement and the last string flush succeed; after a Failure the outcome gets the error and
  // none of the entries.
  Outcome run() {
    Outcome out;
    try {
      while (auto line = next()) statement(*line);
      flush_strings();
      out.ok = true;
      out.compiled = std::move(result_);
    } catch (const Failure& f) {
      out.error = {line_no_, f.message};
    }
    return out;
  }

 private:
  // The next line with tokens on it.
  std::optional<Line> next() {
    while (index_ < lines_.size()) {
      // Set before the line is split, so that a failure inside tokenize() is reported at the right
      // place. The increment comes first, which makes the number count from 1.
      line_no_ = static_cast<int>(++index_);
      auto tokens = tokenize(lines_[index_ - 1]);
      // A line with only the end token is blank or just a comment.
      if (tokens.size() > 1) return Line(std::move(tokens));
    }
    return std::nullopt;
  }
  // For use inside a block, where running out of lines is an error. The line reported is then the
  // last one of the text, not the one that opened the block.
  Line must_next(const char* block) {
    auto l = next();
    if (!l) throw Failure{std::string("the ") + block + " has no \"end\""};
    return std::move(*l);
  }

  void add(std::uint32_t type, Key name, std::vector<std::uint8_t> data) { add(Key{type, {}}, std::move(name), std::move(data)); }
  void add(Key type, Key name, std::vector<std::uint8_t> data) {
    // Type, name and language together identify a resource, so the same name may be used again
    // under another language.
    for (auto& e : result_.entries)
      if (e.type == type && e.name == name && e.language == language_) throw Failure{"a resource is defined twice"};
    result_.entries.push_back(Entry{std::move(type), std::move(name), language_, std::move(data)});
  }

  std::vector<std::uint8_t> read_file(const std::string& name) {
    auto path = folder_ / name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{"cannot read " + path.string()};
    // Recorded only once the file has opened, and once per read, so a file used by two statements
    // is listed twice.
    result_.inputs.push_back(path);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  void statement(Line& l) {
    std::string kw = l.word();
    if (kw == "language") {
      // Strings still waiting belong to the old language, so they must go out before language_
      // changes. Returning to an earlier language later and adding a string to a block already
      // written for it fails in add() as a duplicate.
      flush_strings();
      std::uint32_t lang = l.number();
      if (lang > 0xFFFF) throw Failure{"a language is 16-bit"};
      language_ = static_cast<std::uint16_t>(lang);
      l.finish();
    } else if (kw == "string") {
      string_entry(l);
    } else if (kw == "strings") {
      l.finish();
      for (;;) {
        Line s = must_next("string block");
        if (s.peek_word("end")) break;
        string_entry(s);
      }
    } else if (kw == "icon" || kw == "bitmap") {
      Key id = l.id();
      auto bytes = read_file(l.text());
      l.finish();
      if (kw == "icon") {
        add(res::kGroupIcon, id, std::move(bytes));
      } else {
        // A BMP file is kept as the device-independent bitmap behind its file header.
        if (bytes.size() > 14 && bytes[0] == 'B' && bytes[1] == 'M') bytes.erase(bytes.begin(), bytes.begin() + 14);
        add(res::kBitmap, id, std::move(bytes));
      }
    } else if (kw == "rcdata") {
      Key id = l.id();
      add(res::kRcData, id, raw_data(l));
    } else if (kw == "data") {
      Key type = l.id();
      Key id = l.id();
      add(type, id, raw_data(l));
    } else if (kw == "accelerators") {
      accelerators(l);
    } else if (kw == "menu") {
      Key id = l.id();
      l.finish();
      Writer w;
      // The header of a standard menu template: version 0, and no extra bytes before the first
      // item.
      w.u16(0);
      w.u16(0);
      menu_items(w, 0);
      add(res::kMenu, id, w.take());
    } else if (kw == "softkeys") {
      softkeys(l);
    } else if (kw == "dialog") {
      dialog(l);
    } else if (kw == "version") {
      version(l);
    } else {
      throw Failure{"unknown statement " + kw};
    }
  }

  void string_entry(Line& l) {
    std::uint32_t id = l.number();
    if (id > 0xFFFF) throw Failure{"a string id is 16-bit"};
    auto text = u16(l.text());
    l.finish();
    // The length is stored in 16 bits by flush_strings(), so a longer text would have its length
    // cut.
    if (text.size() > 0xFFFF) throw Failure{"a string is too long"};
    // The quotient picks the block and the remainder the slot: string 100 goes to block 6, slot 4.
    auto& block = strings_[id / 16];
    if (block.count(id % 16)) throw Failure{"string " + std::to_string(id) + " is defined twice"};
    block[id % 16] = std::move(text);
  }

  // String tables go out in blocks of sixteen: block n holds ids 16 (n - 1) to 16 n - 1, each
  // string as its length and its units.
  void flush_strings() {
    // The slots without a string are written as length 0, because a reader finds a string by
    // counting from the start of its block. Clearing the map at the end keeps the next language
    // from repeating these strings.
    for (auto& [block, strings] : strings_) {
      Writer w;
      for (unsigned i = 0; i < 16; ++i) {
        auto it = strings.find(i);
        if (it == strings.end()) {
          w.u16(0);
        } else {
          w.u16(static_cast<std::uint32_t>(it->second.size()));
          w.text(it->second, false);
        }
      }
      // Block numbers start at 1, the map's keys at 0: key 6, with ids 96 to 111, is filed as
      // resource 7.
      add(res::kString, Key{block + 1, {}}, w.take());
    }
    strings_.clear();
  }

  // Reads the source keyword and its quoted argument, then requires the line to end. The text form
  // stores the UTF-8 bytes as they are, with no terminating zero.
  std::vector<std::uint8_t> raw_data(Line& l) {
    std::string how = l.word();
    std::vector<std::uint8_t> out;
    if (how == "file") {
      out = read_file(l.text());
    } else if (how == "text") {
      auto t = l.text();
      out.assign(t.begin(), t.end());
    } else if (how == "hex") {
      auto t = l.text();
      std::string digits;
      for (char c : t)
        if (c != ' ') digits += c;
      // Spaces are removed before pairing, so they may stand anywhere: "0A ff" and "0 Aff" both
      // give 0x0A, 0xFF.
      if (digits.size() % 2) throw Failure{"hex data needs pairs of digits"};
      for (std::size_t i = 0; i < digits.size(); i += 2) {
        auto pair = digits.substr(i, 2);
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) throw Failure{"bad hex " + pair};
        out.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
      }
    } else {
      throw Failure{"raw data is file, text or hex"};
    }
    l.finish();
    return out;
  }

  void accelerators(Line& l) {
    Key id = l.id();
    l.finish();
    std::vector<std::array<std::uint16_t, 3>> keys;
    for (;;) {
      Line a = must_next("accelerator table");
      if (a.peek_word("end")) break;
      std::uint16_t key;
      // Remembered because the flags come later on the line and decide what the key means: with
      // VIRTKEY, a quoted "c" (0x63) is stored as 0x43, the code of the C key; without it, the
      // character is kept as typed.
      bool character = a.peek().kind == Tok::text;
      if (character) {
        auto t = u16(a.text());
        if (t.size() != 1) throw Failure{"an accelerator key is one character"};
        key = t[0];
      } else {
        key = static_cast<std::uint16_t>(a.number());
      }
      std::uint16_t command = static_cast<std::uint16_t>(a.number());
      std::uint16_t flags = 0;
      while (!a.at_end()) {
        std::string f = a.word();
        if (f == "VIRTKEY") flags |= 0x01;
        else if (f == "NOINVERT") flags |= 0x02;
        else if (f == "SHIFT") flags |= 0x04;
        else if (f == "CONTROL") flags |= 0x08;
        else if (f == "ALT") flags |= 0x10;
        else throw Failure{"unknown accelerator flag " + f};
      }
      // A letter with a modifier names its virtual key, which is the capital.
      if (character && (flags & 0x01) && key >= 'a' && key <= 'z') key = static_cast<std::uint16_t>(key - 'a' + 'A');
      keys.push_back({flags, key, command});
    }
    // The table has no count; its end is a flag on the last entry, so at least one entry is needed
    // to carry it.
    if (keys.empty()) throw Failure{"an accelerator table needs a key"};
    Writer w;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Each entry is eight bytes: flags, key, command and padding. 0x80 marks the last one, so a
      // sole entry with VIRTKEY and CONTROL is written as 0x01 | 0x08 | 0x80 = 0x89.
      w.u16(keys[i][0] | (i + 1 == keys.size() ? 0x80 : 0));
      w.u16(keys[i][1]);
      w.u16(keys[i][2]);
      w.u16(0);
    }
    add(res::kAccelerator, id, w.take());
  }

  // Reads to the end of the line and refuses unknown words, so callers need no finish() and must
  // read the other values first.
  static std::uint16_t item_flags(Line& l) {
    std::uint16_t flags = 0;
    while (!l.at_end()) {
      std::string f = l.word();
      if (f == "GRAYED") flags |= 0x01;
      else if (f == "DISABLED") flags |= 0x02;
      else if (f == "CHECKED") flags |= 0x08;
      else throw Failure{"unknown menu flag " + f};
    }
    return flags;
  }

  // Items up to "end"; the last one of a level carries MF_END.
  void menu_items(Writer& w, int depth) {
    // The top level is depth 0, so nine levels are allowed. The limit also bounds the recursion on
    // a malformed text.
    if (depth > 8) throw Failure{"menus nest too deeply"};
    // Offset of the latest item's flags at this level. An offset is kept, not a pointer, because
    // the buffer may move as it grows; each recursive call has its own, so nested items do not
    // disturb it.
    std::size_t last_flags_at = SIZE_MAX;
    for (;;) {
      Line l = must_next("menu");
      std::string kw = l.word();
      if (kw == "end") break;
      last_flags_at = w.bytes().size();
      if (kw == "popup") {
        auto text = u16(l.text());
        // 0x10 marks a pop-up. It is followed by its text and has no command id, and its own items
        // come directly after it.
        w.u16(0x10 | item_flags(l));
        w.text(text);
        menu_items(w, depth + 1);
      } else if (kw == "item") {
        auto text = u16(l.text());
        std::uint32_t id = l.number();
        if (id > 0xFFFF) throw Failure{"a command id is 16-bit"};
        w.u16(item_flags(l));
        w.u16(id);
        w.text(text);
      } else if (kw == "separator") {
        l.finish();
        w.u16(0x800);
        w.u16(0);
        w.text(u"");
      } else {
        throw Failure{"a menu holds popup, item and separator"};
      }
    }
    if (last_flags_at == SIZE_MAX) throw Failure{"an empty menu"};
    // The flags are little-endian, so the byte at this offset is the low one and can take the 0x80
    // bit. It is set only now because an item is known to be the last only when "end" is read.
    w.bytes()[last_flags_at] |= 0x80;
  }

  // A soft-key bar: version (1), the menu of its pop-ups (0: none), the button count, then per
  // button its command, flags (1: greyed), caption string id (0: none), pop-up index (0xFFFF:
  // none), the length of its own text and that text.
  void softkeys(Line& l) {
    Key id = l.id();
    std::uint32_t menu = 0;
    if (l.peek_word("menu")) {
      l.word();
      menu = l.number();
    }
    l.finish();
    // The buttons go to their own buffer because the header before them holds their count, which
    // is known only at "end".
    Writer buttons;
    std::uint32_t count = 0;
    for (;;) {
      Line b = must_next("soft-key bar");
      std::string kw = b.word();
      if (kw == "end") break;
      if (kw != "button") throw Failure{"a soft-key bar holds buttons"};
      std::uint32_t command = b.number();
      std::uint32_t caption = 0, popup = 0xFFFF, flags = 0;
      std::u16string text;
      // A button takes its caption either from a string id or from text on its line. With neither,
      // the id stays 0 and the text empty.
      if (b.peek_word("caption")) {
        b.word();
        caption = b.number();
      } else if (b.peek().kind == Tok::text) {
        text = u16(b.text());
      }
      while (!b.at_end()) {
        std::string f = b.word();
        if (f == "GRAYED") flags |= 1;
        else if (f == "popup") popup = b.number();
        else throw Failure{"unknown button option " + f};
      }
      if (command > 0xFFFF || caption > 0xFFFF || text.size() > 255) throw Failure{"a button value is out of range"};
      // The pop-up index refers to the menu named on the opening line, so it means nothing without
      // one.
      if (popup != 0xFFFF && !menu) throw Failure{"a pop-up button needs the bar's menu"};
      buttons.u16(command);
      buttons.u16(flags);
      buttons.u16(caption);
      buttons.u16(popup);
      buttons.u16(static_cast<std::uint32_t>(text.size()));
      buttons.text(text, false);
      ++count;
    }
    if (count == 0) throw Failure{"a soft-key bar needs a button"};
    Writer w;
    w.u16(1);
    w.u16(menu);
    w.u16(count);
    w.u16(0);
    auto rest = buttons.take();
    w.bytes().insert(w.bytes().end(), rest.begin(), rest.end());
    add(Key{0, res::kSoftKeyBarType}, id, w.take());
  }

  static Key control_class(Line& l) {
    // A quoted class is taken as a name. A bare word must be one of the predefined classes below,
    // which dialog templates store as ordinals.
    if (l.peek().kind == Tok::text) return Key{0, u16(l.text())};
    static const std::map<std::string, std::uint32_t> atoms = {{"BUTTON", 0x80},  {"EDIT", 0x81},
                                                               {"STATIC", 0x82},  {"LISTBOX", 0x83},
                                                               {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
    std::string w = l.word();
    auto it = atoms.find(w);
    if (it == atoms.end()) throw Failure{"unknown control class " + w};
    return Key{it->second, {}};
  }

  static std::int16_t coordinate(Line& l) {
    // The range is tested on the signed value, so -5 passes while 65535 is refused and not taken
    // as -1.
    int v = l.signed_number();
    if (v < -32768 || v > 32767) throw Failure{"a coordinate is out of range"};
    return static_cast<std::int16_t>(v);
  }

  // The template: style, extended style, item count, x, y, cx, cy; menu, class and title
  // fields; with DS_SETFONT the point size and face; then each item at a 4-byte boundary:
  // style, extended style, x, y, cx, cy, id, class, title and no creation data.
  void dialog(Line& l) {
    Key id = l.id();
    std::int16_t box[4];
    for (auto& v : box) v = coordinate(l);
    l.finish();
    // The default comes to 0x90C00080. A style line replaces it outright, so that line must repeat
    // whichever of these bits it wants to keep.
    std::uint32_t style = 0x80000000 | 0x10000000 | 0x00C00000 | 0x80;  // popup, visible, caption, modal frame
    std::uint32_t ex_style = 0;
    std::u16string caption, face;
    std::uint32_t points = 0;
    Key menu{0, {}};
    struct Item {
      std::uint32_t style, ex_style;
      std::int16_t box[4];
      std::uint32_t id;
      Key cls;
      std::u16string text;
    };
    // Controls are gathered first, since the template's header holds their count and the lines of
    // a dialog may come in any order.
    std::vector<Item> items;
    for (;;) {
      Line d = must_next("dialog");
      std::string kw = d.word();
      if (kw == "end") break;
      if (kw == "caption") {
        caption = u16(d.text());
      } else if (kw == "style") {
        style = d.number();
      } else if (kw == "exstyle") {
        ex_style = d.number();
      } else if (kw == "font") {
        points = d.number();
        face = u16(d.text());
        if (points == 0 || points > 0x7FFF || face.empty()) throw Failure{"a font needs a size and a face"};
      } else if (kw == "menu") {
        menu = d.id();
      } else if (kw == "control") {
        Item it;
        it.text = u16(d.text());
        it.id = d.number();
        if (it.id > 0xFFFF) throw Failure{"a control id is 16-bit"};
        it.cls = control_class(d);
        // These two bits are added whatever the line says: WS_TABSTOP | BS_DEFPUSHBUTTON,
        // 0x00010001, becomes 0x50010001.
        it.style = d.number() | 0x40000000 | 0x10000000;  // child, visible
        for (auto& v : it.box) v = coordinate(d);
        // The extended style is optional and comes last, after the four coordinates.
        it.ex_style = d.at_end() ? 0 : d.number();
        items.push_back(std::move(it));
      } else {
        throw Failure{"a dialog holds caption, style, exstyle, font, menu and control"};
      }
      d.finish();
    }
    if (items.size() > 0xFFFF) throw Failure{"too many controls"};
    // Done after the block is read, so a later style line cannot remove the bit. It tells the
    // reader that the point size and face follow the title.
    if (points) style |= 0x40;  // DS_SETFONT
    Writer w;
    w.u32(style);
    w.u32(ex_style);
    w.u16(static_cast<std::uint32_t>(items.size()));
    for (auto v : box) w.u16(static_cast<std::uint16_t>(v));
    // No menu is a single zero. It cannot go through name_or_ordinal(), which would write 0xFFFF
    // and an ordinal of 0.
    if (menu.name.empty() && menu.id == 0) w.u16(0); else w.name_or_ordinal(menu);
    w.u16(0);  // the dialog class
    w.text(caption);
    if (points) {
      w.u16(points);
      w.text(face);
    }
    for (auto& it : items) {
      // Texts of varying length leave the position anywhere, and the dialog format wants each item
      // on a 4-byte boundary. No padding follows the last item.
      w.align4();
      w.u32(it.style);
      w.u32(it.ex_style);
      for (auto v : it.box) w.u16(static_cast<std::uint16_t>(v));
      w.u16(it.id);
      w.name_or_ordinal(it.cls);
      w.text(it.text);
      w.u16(0);  // no creation data
    }
    add(res::kDialog, id, w.take());
  }

  static std::pair<std::uint32_t, std::uint32_t> version_number(const std::string& s) {
    std::uint32_t parts[4] = {0, 0, 0, 0};
    std::stringstream in(s);
    std::string part;
    int n = 0;
    while (std::getline(in, part, '.')) {
      // The length limit of five digits keeps std::stoul from overflowing; 99999 still gets
      // through and is caught by the 16-bit test.
      if (n == 4 || part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 5)
        throw Failure{"a version is up to four numbers joined by dots"};
      parts[n++] = static_cast<std::uint32_t>(std::stoul(part));
      if (parts[n - 1] > 0xFFFF) throw Failure{"a version part is 16-bit"};
    }
    return {(parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]};
  }

  // The fixed file information (signature 0xFEEF04BD, structure version 1.0, file and product
  // versions, flags mask 0x3F, flags, system, type, subtype, date), then the number of text
  // values and each as name and value.
  void version(Line& l) {
    l.finish();
    std::pair<std::uint32_t, std::uint32_t> file{0, 0}, product{0, 0};
    std::vector<std::pair<std::u16string, std::u16string>> values;
    for (;;) {
      Line v = must_next("version record");
      std::string kw = v.word();
      if (kw == "end") break;
      if (kw == "file") {
        file = version_number(v.raw());
      } else if (kw == "product") {
        product = version_number(v.raw());
      } else if (kw == "value") {
        auto name = u16(v.text());
        values.emplace_back(name, u16(v.text()));
      } else {
        throw Failure{"a version record holds file, product and value"};
      }
      v.finish();
    }
    Writer w;
    for (std::uint32_t x : {0xFEEF04BDu, 0x00010000u, file.first, file.second, product.first, product.second, 0x3Fu,
                            0u, 0x00040004u, 1u, 0u, 0u, 0u})
      w.u32(x);
    w.u32(static_cast<std::uint32_t>(values.size()));
    for (auto& [name, value] : values) {
      w.text(name);
      w.text(value);
    }
    // The id is fixed at 1, so a second version record in the same language is refused by add().
    add(res::kVersion, Key{1, {}}, w.take());
  }

  std::filesystem::path folder_;
  // Views into the text passed to the constructor, not copies.
  std::vector<std::string_view> lines_;
  // The next line to read, counted from 0; block handlers and run() share it, so a block continues
  // where its opening line left off.
  std::size_t index_ = 0;
  int line_no_ = 0;
  std::uint16_t language_ = 0;
  // Strings not yet written, by id / 16 and then id % 16, for the current language only.
  std::map<std::uint32_t, std::map<unsigned, std::u16string>> strings_;
  Compiled result_;
};

}  // namespace

// The Compiler lives only within this call, so its views of the text do not outlast the argument.
// File names in the text are resolved against folder.
Outcome compile(std::string_view text, const std::filesystem::path& folder) { return Compiler(text, folder).run(); }

}  // namespace rescomp
