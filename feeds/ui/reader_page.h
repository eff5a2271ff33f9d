// The article reader's pure parts: the page handed to the HTML view (every text that comes from
// a feed escaped for HTML), the targets the reader may hand to other programs, the command-line
// parameters built from feed text, the cache pictures a page may show and the subscription
// links an article may hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api/types.h"

namespace pelmo_reader {

// "&", "<" and ">" as entities; for attribute values also both quotes.
std::u16string EscapeHtml(std::u16string_view text);
std::u16string EscapeAttribute(std::u16string_view text);

// "%d.%d.%d %02d:%02d" of year, month, day, hour and minute.
std::u16string DateText(const SYSTEMTIME& time);

struct PageParts {
  std::u16string title;        // plain text
  std::u16string date;         // plain text
  std::u16string description;  // the article's HTML, shown as it is
  std::u16string link;
  std::u16string media;
  LONG index = -1;             // the article's place in its list
  LONG count = 0;              // the list's articles
  SHORT wordWrapLength = 0;    // unbroken runs are broken at this length when positive
  std::u16string linkText, playText, prevText, nextText;
};

// The texts of the page in the order the view gets them.
std::vector<std::u16string> PageTexts(const PageParts& parts);

// Whether a tapped target may be opened by its handler: http, https and mailto only.
bool IsOpenableTarget(std::u16string_view target);
// An http or https address without quotes, blanks or control characters: safe as one
// command-line parameter.
bool IsWebAddress(std::u16string_view text);

// The media address of a "pelmorss.play('...')" target (any case), when it is a web address.
std::optional<std::u16string> PlayTargetMedia(std::u16string_view target);

// Text inside a double-quoted parameter: a double quote becomes \" and the backslashes before a
// quote or at the end are doubled, so the parameter ends only at its closing quote.
std::u16string QuoteParameter(std::u16string_view text);
// The mail program's parameters for an article: the service, its subject and its body (the
// plain text of the description, at most 260 characters, a line break and the link).
std::u16string MailParameters(std::u16string_view title, std::u16string_view description, std::u16string_view link);

// What the reader does with an inline picture target.
enum class PictureAction { kLeaveToView, kEmpty, kLoad };
struct PictureRequest {
  PictureAction action = PictureAction::kEmpty;
  std::u16string path;  // the file to load (kLoad)
};
// "file://" and a relative name inside `cache_folder` is loaded; "file://" followed by "\" or
// "/" is left to the view; any other target, and a name with a ".." part, a drive or a ":",
// stays empty.
PictureRequest PictureFor(std::u16string_view cache_folder, std::u16string_view target);

// A decoded subscription link after "pelmorss://": title up to the first ":" (not empty), the
// category up to the first "@" after it, the feed address the rest.
struct Subscription {
  std::u16string title, category, address;
};
std::optional<Subscription> SplitSubscription(std::u16string_view text);

}  // namespace pelmo_reader
