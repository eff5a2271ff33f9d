/*
 * Turns the text of a route into a Route in one forward pass, and makes generated and gzipped
 * bodies. parse_route takes the text from the front: directive lines, then the head up to a blank
 * line, and what is left is the body. A mistake it finds is thrown as std::invalid_argument, so
 * the caller gets a whole Route or none. Parsing compresses nothing: @gzip only sets a flag, and
 * gzip() is a separate call. No state is kept between calls.
 */
#include "tools/fixture-server/route.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <zlib.h>

namespace fixture {

namespace {

// The result is a view into the caller's text, which must outlive it. Dropping a final CR lets
// directive lines end in CR LF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::size_t number(std::string_view name, std::string_view value) {
  std::size_t n = 0;
  // from_chars accepts no sign or leading blank for an unsigned type and reports overflow through
  // ec. The comparison of end refuses leftovers: "12x" stops at the x and throws.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || value.empty())
    throw std::invalid_argument("@" + std::string(name) + " needs a number, not \"" + std::string(value) + "\"");
  return n;
}

}  // namespace

std::string generated_body(std::size_t size) {
  std::string body(size, '\0');
  // The i / 251 term shifts the pattern by one letter every 251 bytes, so it repeats after 251 *
  // 26 = 6526 bytes instead of 26. Byte 0 is 'a', byte 1 is 'h', and byte 251 is 'q' (1757 + 1 =
  // 1758, 16 modulo 26).
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

std::string gzip(const std::string& data) {
  z_stream z{};
  // Adding 16 to the window bits (15, the largest window) makes zlib write a gzip header and
  // trailer instead of its own.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // The buffer is sized for the worst case up front, because deflate is called once with Z_FINISH
  // and has no loop to supply more room. It is cut to total_out afterwards.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Route parse_route(std::string_view text, const std::filesystem::path& folder) {
  Route r;
  std::optional<std::size_t> body_size;
  std::string body_file;
  // Directives and comments first.
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = trim(text.substr(0, nl));
    // Leaves before text is advanced, so the status line is still there for the head loop. After
    // this point a line starting with @ or # is ordinary head or body text.
    if (!line.empty() && line.front() != '@' && line.front() != '#') break;
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    auto sp = line.find_first_of(" \t");
    // For "@cut 100" sp is 4, so the name is the 3 characters after the @. A directive without a
    // value, such as @gzip, takes the rest of the line.
    std::string_view name = line.substr(1, sp == std::string_view::npos ? std::string_view::npos : sp - 1);
    std::string_view value = sp == std::string_view::npos ? std::string_view() : trim(line.substr(sp));
    if (name == "path") r.path = value;
    else if (name == "method") r.method = value;
    else if (name == "host") r.host = value;
    else if (name == "length") {
      if (value == "auto") r.length = Route::Length::Auto;
      else if (value == "none") r.length = Route::Length::None;
      else if (value == "chunked") r.length = Route::Length::Chunked;
      else throw std::invalid_argument("@length is auto, none or chunked");
    } else if (name == "chunk-size") {
      r.chunk_size = number(name, value);
      if (r.chunk_size == 0) throw std::invalid_argument("@chunk-size must be above 0");
    } else if (name == "drip") r.drip_ms = static_cast<int>(number(name, value));
    else if (name == "gzip") r.gzip = true;
    else if (name == "delay") r.delay_ms = static_cast<int>(number(name, value));
    else if (name == "cut") r.cut = number(name, value);
    else if (name == "reset") r.reset = number(name, value);
    else if (name == "stall") r.stall = number(name, value);
    else if (name == "gate") {
      // "g 2" splits at index 1 into gate "g" and gate_at 2. Further blanks before the number are
      // trimmed, but the first separator must be a space, not a tab.
      auto sp2 = value.find(' ');
      if (sp2 == std::string_view::npos) throw std::invalid_argument("@gate is a name and a byte count");
      r.gate = value.substr(0, sp2);
      r.gate_at = number(name, trim(value.substr(sp2)));
    } else if (name == "auth") {
      if (value.find(':') == std::string_view::npos) throw std::invalid_argument("@auth is user:password");
      r.auth = value;
    } else if (name == "realm") r.realm = value;
    else if (name == "body-size") body_size = number(name, value);
    else if (name == "body-file") body_file = value;
    else if (name == "times") {
      r.times = number(name, value);
      if (r.times == 0) throw std::invalid_argument("@times must be above 0");
    }
    else throw std::invalid_argument("unknown directive @" + std::string(name));
  }
  if (r.path.empty() || r.path.front() != '/') throw std::invalid_argument("a route needs @path /...");
  // The head, up to the first blank line.
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Only the line end is removed, not other blanks, so that the head keeps its spelling.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty()) break;
    r.head.emplace_back(line);
  }
  // The empty check comes first because front() on an empty vector is undefined.
  if (r.head.empty() || r.head.front().rfind("HTTP/", 0) != 0)
    throw std::invalid_argument("the head must begin with a status line (HTTP/1.x code text)");
  r.body = std::string(text);
  // A body file replaces any body in the text, while @body-size fills in only when the text has
  // none.
  if (!body_file.empty()) {
    std::ifstream in(folder / body_file, std::ios::binary);
    if (!in) throw std::invalid_argument("cannot read @body-file " + body_file);
    std::stringstream s;
    s << in.rdbuf();
    r.body = s.str();
  } else if (body_size && r.body.empty()) {
    r.body = generated_body(*body_size);
  }
  return r;
}

}  // namespace fixture
