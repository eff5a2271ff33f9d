/*
 * Turns address text into parts, and parts into canonical or request-ready text. split_url cuts an
 * address into views over the caller's string, copying and decoding nothing, so that string must
 * outlive the parts. canonicalize_url decodes first if asked, splits, then joins the lowercased
 * scheme, the authority as written, and the path and extra, escaped as its flags say. valid_host
 * and request_target work on byte strings and do not need the split.
 */
#include "platform/net/url.h"

#include <vector>

#include "platform/base/text.h"

namespace platform::net {

namespace {

bool is_alpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

void append_escaped_byte(std::u16string& out, unsigned char b) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += u'%';
  out += static_cast<char16_t>(hex[b >> 4]);
  out += static_cast<char16_t>(hex[b & 15]);
}

bool hierarchical(INTERNET_SCHEME s) {
  return s == INTERNET_SCHEME_HTTP || s == INTERNET_SCHEME_HTTPS || s == INTERNET_SCHEME_FTP ||
         s == INTERNET_SCHEME_GOPHER;
}

enum class Encode { All, SpacesOnly, None };

// `percent` decides whether "%" itself counts as unsafe: when false, existing escapes survive;
// when true, "%20" comes out as "%2520".
bool unsafe(char16_t c, bool percent) {
  if (c <= 0x20 || c >= 0x7F) return true;
  if (c == u'%') return percent;
  return std::u16string_view(u"\"<>\\^`{|}").find(c) != std::u16string_view::npos;
}

std::u16string encode(std::u16string_view text, Encode mode, bool percent) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    bool escape = mode == Encode::All ? unsafe(c, percent) : mode == Encode::SpacesOnly && c == u' ';
    if (!escape) {
      out += c;
    } else if (c < 0x80) {
      append_escaped_byte(out, static_cast<unsigned char>(c));
    } else {
      // Non-ASCII characters go as their UTF-8 bytes (a surrogate pair is one character).
      std::size_t n = (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) ? 2 : 1;
      for (unsigned char b : utf16_to_utf8(text.substr(i, n))) append_escaped_byte(out, b);
      i += n - 1;
    }
  }
  return out;
}

// Removes "." and ".." segments of a path beginning with "/".
std::u16string remove_dot_segments(std::u16string_view path) {
  // A stack of kept segments: ".." pops the last one and does nothing at the root, so "/a/b/../c"
  // drops b and gives "/a/c".
  std::vector<std::u16string_view> segments;
  std::size_t i = 1;
  bool trailing_slash = false;
  // `<=` lets a path that ends in "/" yield a final empty segment, which keeps the slash: "/a/"
  // gives "a" and "" and is joined as "/a/" again.
  while (i <= path.size()) {
    std::size_t end = path.find(u'/', i);
    if (end == std::u16string_view::npos) end = path.size();
    auto seg = path.substr(i, end - i);
    bool last = end == path.size();
    if (seg == u".") {
      // A dot segment at the end names a directory, so "/a/b/.." becomes "/a/" and not "/a".
      trailing_slash = last;
    } else if (seg == u"..") {
      if (!segments.empty()) segments.pop_back();
      trailing_slash = last;
    } else {
      segments.push_back(seg);
      trailing_slash = false;
    }
    i = end + 1;
  }
  std::u16string out;
  for (auto s : segments) {
    out += u'/';
    out += s;
  }
  if (out.empty() || trailing_slash) out += u'/';
  return out;
}

}  // namespace

INTERNET_SCHEME scheme_number(std::u16string_view scheme) {
  struct Known {
    std::u16string_view name;
    INTERNET_SCHEME number;
  };
  static constexpr Known known[] = {
      {u"http", INTERNET_SCHEME_HTTP},     {u"https", INTERNET_SCHEME_HTTPS}, {u"ftp", INTERNET_SCHEME_FTP},
      {u"gopher", INTERNET_SCHEME_GOPHER}, {u"file", INTERNET_SCHEME_FILE},   {u"news", INTERNET_SCHEME_NEWS},
      {u"mailto", INTERNET_SCHEME_MAILTO},
  };
  for (const auto& k : known)
    if (equal_nocase(k.name, scheme)) return k.number;
  return INTERNET_SCHEME_UNKNOWN;
}

INTERNET_PORT default_port(INTERNET_SCHEME scheme) {
  switch (scheme) {
    case INTERNET_SCHEME_HTTP: return INTERNET_DEFAULT_HTTP_PORT;
    case INTERNET_SCHEME_HTTPS: return INTERNET_DEFAULT_HTTPS_PORT;
    case INTERNET_SCHEME_FTP: return INTERNET_DEFAULT_FTP_PORT;
    case INTERNET_SCHEME_GOPHER: return INTERNET_DEFAULT_GOPHER_PORT;
    default: return INTERNET_INVALID_PORT_NUMBER;
  }
}

// Text before the first ":" that cannot be a scheme fails with ERROR_INTERNET_UNRECOGNIZED_SCHEME,
// later errors with ERROR_INTERNET_INVALID_URL. A well-formed scheme that is not in the table
// passes as INTERNET_SCHEME_UNKNOWN and may go without "//" and a host.
Result<UrlParts> split_url(std::u16string_view url) {
  UrlParts p;
  auto colon = url.find(u':');
  if (colon == std::u16string_view::npos || colon == 0 || !is_alpha(url[0])) return Error{ERROR_INTERNET_UNRECOGNIZED_SCHEME};
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_alpha(url[i]) && !is_digit(url[i]) && url[i] != u'+' && url[i] != u'-' && url[i] != u'.')
      return Error{ERROR_INTERNET_UNRECOGNIZED_SCHEME};
  p.scheme = url.substr(0, colon);
  p.scheme_number = scheme_number(p.scheme);
  auto rest = url.substr(colon + 1);
  if (rest.substr(0, 2) == u"//") {
    rest.remove_prefix(2);
    auto end = rest.find_first_of(u"/?#");
    auto authority = rest.substr(0, end);
    // The empty view still points at the end of `url`, because canonicalize_url finds the end of
    // the authority from the address of `path`; a default-made view would break that subtraction.
    rest = end == std::u16string_view::npos ? std::u16string_view(rest.data() + rest.size(), 0) : rest.substr(end);
    // The last "@" divides, so a password may itself contain one: "u:a@b@h" gives password "a@b"
    // and host "h".
    if (auto at = authority.rfind(u'@'); at != std::u16string_view::npos) {
      auto userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      auto c = userinfo.find(u':');
      p.user = userinfo.substr(0, c);
      if (c != std::u16string_view::npos) p.password = userinfo.substr(c + 1);
    }
    std::u16string_view port_text;
    // An IPv6 literal has colons of its own, so the port is looked for only behind the "]".
    if (!authority.empty() && authority[0] == u'[') {
      auto close = authority.find(u']');
      if (close == std::u16string_view::npos) return Error{ERROR_INTERNET_INVALID_URL};
      p.host = authority.substr(1, close - 1);
      auto after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != u':') return Error{ERROR_INTERNET_INVALID_URL};
        port_text = after.substr(1);
      }
    } else {
      auto c = authority.find(u':');
      p.host = authority.substr(0, c);
      if (c != std::u16string_view::npos) port_text = authority.substr(c + 1);
    }
    p.port = default_port(p.scheme_number);
    if (!port_text.empty()) {
      unsigned long v = 0;
      // At most five digits keep `v` at or below 99999, so the sum cannot overflow before the
      // range check.
      if (port_text.size() > 5) return Error{ERROR_INTERNET_INVALID_URL};
      for (char16_t ch : port_text) {
        if (!is_digit(ch)) return Error{ERROR_INTERNET_INVALID_URL};
        v = v * 10 + (ch - u'0');
      }
      if (v > 65535) return Error{ERROR_INTERNET_INVALID_URL};
      p.port = static_cast<INTERNET_PORT>(v);
    }
    if (hierarchical(p.scheme_number) && p.host.empty()) return Error{ERROR_INTERNET_INVALID_URL};
  } else if (hierarchical(p.scheme_number)) {
    return Error{ERROR_INTERNET_INVALID_URL};
  }
  auto q = rest.find_first_of(u"?#");
  p.path = rest.substr(0, q);
  p.extra = q == std::u16string_view::npos ? std::u16string_view(rest.data() + rest.size(), 0) : rest.substr(q);
  return p;
}

// Collects successive escaped bytes and converts them together, since one character may span
// several escapes: "%C3%A9" is the single U+00E9. An ordinary character ends the run. Incomplete
// or non-hex escapes are copied through as text.
std::u16string percent_decode(std::u16string_view text) {
  std::string bytes;
  std::u16string out;
  auto flush = [&] {
    if (!bytes.empty()) out += utf8_to_utf16(bytes);
    bytes.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    flush();
    out += text[i];
  }
  flush();
  return out;
}

Result<std::u16string> canonicalize_url(std::u16string_view url, DWORD flags) {
  std::u16string decoded;
  // `parts` will hold views into `url`, so the decoded copy has to live until the result is built.
  if (flags & ICU_DECODE) {
    decoded = percent_decode(url);
    url = decoded;
  }
  auto parts = split_url(url);
  if (!parts) return Error{parts.error() == ERROR_INTERNET_UNRECOGNIZED_SCHEME ? ERROR_INTERNET_INVALID_URL : parts.error()};
  const UrlParts& p = *parts;
  Encode mode = (flags & ICU_NO_ENCODE) ? Encode::None : (flags & ICU_ENCODE_SPACES_ONLY) ? Encode::SpacesOnly : Encode::All;
  bool percent = flags & ICU_ENCODE_PERCENT;

  std::u16string out;
  for (char16_t c : p.scheme) out += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  out += u':';
  // The authority as written: from after "scheme:" up to the path.
  auto authority_start = p.scheme.size() + 1;
  // Both pointers lie in the same string, so their distance is the path's offset even when the
  // path is empty.
  auto path_start = static_cast<std::size_t>(p.path.data() - url.data());
  auto authority = url.substr(authority_start, path_start - authority_start);
  out += authority;
  bool has_authority = authority.substr(0, 2) == u"//";

  std::u16string path(p.path);
  if (has_authority && path.empty()) path = u"/";
  // A path without a leading "/", as in a mailto address, is left alone: remove_dot_segments would
  // lose its first character.
  if (!(flags & ICU_NO_META) && !path.empty() && path[0] == u'/') path = remove_dot_segments(path);
  out += encode(path, mode, percent);
  // In browser mode what follows "?" or "#" stays as written.
  out += (flags & ICU_BROWSER_MODE) ? std::u16string(p.extra) : encode(p.extra, mode, percent);
  return out;
}

// Any colon selects the IPv6 set of hex digits, ":" and "."; a literal is passed without its
// brackets, as UrlParts::host holds it.
bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  bool ipv6 = host.find(':') != std::string_view::npos;
  for (unsigned char c : host) {
    bool ok = ipv6 ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.')
                   : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                      c == '.' || c == '_');
    if (!ok) return false;
  }
  return true;
}

std::string request_target(std::string_view object_name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  if (object_name.empty() || object_name[0] != '/') out += '/';
  // Unsigned, so that bytes from 0x80 up compare above 0x7F and index `hex` within its 16 digits.
  for (unsigned char c : object_name) {
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace platform::net
