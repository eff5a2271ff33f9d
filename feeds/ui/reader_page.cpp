/*
 * Builds the strings the article reader works with and checks the ones it gets back, keeping no
 * state between calls. PageTexts turns the article's parts into HTML pieces, escaping plain text
 * on the way. The play rows it writes come back as tapped targets, which PlayTargetMedia takes
 * apart, so both must keep to the same "pelmorss.play('...')" form. The remaining functions
 * prepare mail parameters, picture paths and subscription links, and reject unsuitable input
 * through an empty optional, false or the kEmpty action.
 */
#include "feeds/ui/reader_page.h"

#include "feeds/service/html_text.h"
#include "platform/api/wide_format.h"

namespace pelmo_reader {

namespace {

// Folds ASCII letters only; other characters must match exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  return true;
}

// Works in one pass over the source, so the "&" of an entity just written is not escaped again.
std::u16string Escape(std::u16string_view text, bool quotes) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += quotes ? u"&quot;" : u"\""; break;
      case u'\'': out += quotes ? u"&#39;" : u"'"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// A row of the link table; `href` is already fit for the attribute.
std::u16string Row(std::u16string_view href, std::u16string_view text) {
  return u"<tr><td><a href=\"" + std::u16string(href) + u"\">" + EscapeHtml(text) + u"</a></td></tr>";
}

}  // namespace

std::u16string EscapeHtml(std::u16string_view text) { return Escape(text, false); }
std::u16string EscapeAttribute(std::u16string_view text) { return Escape(text, true); }

// Only the hour and minute are padded: 5 March 2024, 7:04 gives "2024.3.5 07:04".
std::u16string DateText(const SYSTEMTIME& t) {
  return platform::format_wide_text(u"%d.%d.%d %02d:%02d", static_cast<int>(t.wYear), static_cast<int>(t.wMonth),
                                    static_cast<int>(t.wDay), static_cast<int>(t.wHour), static_cast<int>(t.wMinute));
}

std::vector<std::u16string> PageTexts(const PageParts& p) {
  std::vector<std::u16string> texts;
  texts.push_back(u"<body>");
  texts.push_back(u"<table border=0 width=100% cellspacing=0 cellpadding=0><tr><td><b><font color=blue>");
  texts.push_back(EscapeHtml(p.title));
  texts.push_back(u"</font></b></td></tr><tr><td height=5></td></tr><tr><td><font size=1>");
  texts.push_back(EscapeHtml(p.date));
  texts.push_back(u"</font></td></tr><tr><td height=10><hr size=1></td></tr></table>");
  texts.push_back(u"<p>");
  // The description is the one article text that goes in unescaped, since it is HTML already.
  if (!p.description.empty())
    texts.push_back(p.wordWrapLength > 0 ? InsertWordBreaks(p.description, p.wordWrapLength) : p.description);
  texts.push_back(u"</p>");
  texts.push_back(u"<br><table border=0 width=100% cellspacing=3 cellpadding=0>");
  if (p.link.size() > 8) texts.push_back(Row(EscapeAttribute(p.link), p.linkText));
  if (!p.media.empty()) {
    // Quotes of the address cannot end the player's argument early.
    std::u16string media;
    // Entities alone would not do here: the view decodes them in the attribute, and the quote
    // would be back in the target that PlayTargetMedia cuts at the first "')".
    for (char16_t c : p.media) {
      if (c == u'\'') media += u"%27";
      else if (c == u'"') media += u"%22";
      else media.push_back(c);
    }
    texts.push_back(Row(u"pelmorss.play('" + EscapeAttribute(media) + u"')", p.playText));
  }
  // With index 0 of 1 neither neighbour row appears; index -1 with a filled list gives only the
  // next row.
  if (p.index > 0) texts.push_back(Row(u"pelmorss.prev()", p.prevText));
  if (p.index + 1 < p.count) texts.push_back(Row(u"pelmorss.next()", p.nextText));
  texts.push_back(u"</table><br></body>");
  return texts;
}

bool IsOpenableTarget(std::u16string_view target) {
  return StartsWithNoCase(target, u"http://") || StartsWithNoCase(target, u"https://") ||
         StartsWithNoCase(target, u"mailto:");
}

bool IsWebAddress(std::u16string_view text) {
  std::size_t rest = 0;
  // The prefix length is kept so that an address with nothing after its scheme is refused below.
  if (StartsWithNoCase(text, u"http://")) rest = 7;
  else if (StartsWithNoCase(text, u"https://")) rest = 8;
  else return false;
  if (text.size() == rest) return false;
  for (char16_t c : text)
    if (c <= u' ' || c == 0x7F || c == u'"' || c == u'\'') return false;
  return true;
}

// Text after the first "')" is ignored, and the address must still pass IsWebAddress.
std::optional<std::u16string> PlayTargetMedia(std::u16string_view target) {
  constexpr std::u16string_view kOpen = u"pelmorss.play('";
  if (!StartsWithNoCase(target, kOpen)) return std::nullopt;
  const std::u16string_view rest = target.substr(kOpen.size());
  const std::size_t end = rest.find(u"')");
  if (end == std::u16string_view::npos) return std::nullopt;
  std::u16string media(rest.substr(0, end));
  if (!IsWebAddress(media)) return std::nullopt;
  return media;
}

// Backslashes are counted and written only when the next character is known. Before a quote, n of
// them become 2n+1, so one backslash and a quote give three backslashes and the quote; before
// other characters they stay as they are.
std::u16string QuoteParameter(std::u16string_view text) {
  std::u16string out;
  std::size_t backslashes = 0;
  for (char16_t c : text) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out.append(backslashes * 2 + 1, u'\\');
      out.push_back(u'"');
    } else {
      out.append(backslashes, u'\\');
      out.push_back(c);
    }
    backslashes = 0;
  }
  // The caller's closing quote follows directly, so trailing backslashes are doubled or they would
  // escape it.
  out.append(backslashes * 2, u'\\');
  return out;
}

std::u16string MailParameters(std::u16string_view title, std::u16string_view description, std::u16string_view link) {
  std::u16string body = DecodeHtmlEntities(description, 260);
  // The cut comes before the link is added, so a long description cannot shorten the link.
  if (body.size() > 260) body.resize(260);
  body += u"\r\n";
  body += link;
  return u"-service \"ActiveSync\" -SUBJECT \"" + QuoteParameter(title) + u"\" -BODY \"" + QuoteParameter(body) + u"\"";
}

PictureRequest PictureFor(std::u16string_view cache_folder, std::u16string_view target) {
  constexpr std::u16string_view kFile = u"file://";
  PictureRequest request;
  if (target.substr(0, kFile.size()) != kFile) return request;
  const std::u16string_view name = target.substr(kFile.size());
  if (!name.empty() && (name[0] == u'\\' || name[0] == u'/')) {
    request.action = PictureAction::kLeaveToView;
    return request;
  }
  if (name.empty() || name.find(u':') != std::u16string_view::npos) return request;
  // No part of the name may lead out of the cache folder.
  std::size_t start = 0;
  // Checks whole parts between either kind of slash: "a/../b" is refused at its second part, while
  // "a..b" is one part and passes.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = name.size();
    if (name.substr(start, end - start) == u"..") return request;
    start = end + 1;
  }
  request.action = PictureAction::kLoad;
  request.path = std::u16string(cache_folder);
  if (!request.path.empty() && request.path.back() != u'\\' && request.path.back() != u'/') request.path += u'\\';
  request.path += name;
  return request;
}

// For "News:Tech@host" the colon is at 4 and the "@" at 9, so the category is the 4 characters
// from 5. Category and address may be empty.
std::optional<Subscription> SplitSubscription(std::u16string_view text) {
  const std::size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos || colon == 0) return std::nullopt;
  const std::size_t at = text.find(u'@');
  if (at == std::u16string_view::npos || at < colon) return std::nullopt;
  Subscription s;
  s.title = std::u16string(text.substr(0, colon));
  s.category = std::u16string(text.substr(colon + 1, at - colon - 1));
  s.address = std::u16string(text.substr(at + 1));
  return s;
}

}  // namespace pelmo_reader
