// Dates of feed items: ISO 8601 / W3C ("2007-10-12T09:55:27+08:00", also with "/" and a
// blank), the RFC 822 style of RSS 2.0 ("Fri, 12 Oct 2007 09:55:27 GMT"), RFC 850
// ("Sunday, 06-Nov-94 08:49:37 GMT") and the asctime style ("Fri Oct 12 09:55:27 2007").
// A date that names its zone (GMT, UTC, Z, +0800, +08:00, EST ...) comes out as local time in
// the device's time zone, with its day of the week; a date without a zone is kept as written.
#pragma once

#include <string>
#include <string_view>

#include "platform/api/com.h"
#include "platform/api/types.h"
#include "platform/api/xml.h"


// 1 to 12 for a word whose first three letters name a month ("Sept" is September); -1 otherwise.
int MonthFromName(std::u16string_view word);

// Year, month and day around two `separator`s, then the time after a "T" or a blank, if any,
// and a zone after the time. 1 when read, 0 when the text is not a numeric date.
int ParseNumericDate(std::u16string_view text, char16_t separator, SYSTEMTIME* out);

// 1 when a date was read into `out`; 0 for an empty text (`out` untouched) or a text in no
// known style (`out` all zero). Fields are kept as read (a two-digit RFC 822 year stays below
// 100); an unknown month is stored as 0xFFFF and such a date is never converted.
int ParseFeedDateText(std::u16string_view text, SYSTEMTIME* out);

// The first child element of `node` named `name` as written (prefix included); none when
// there is none.
platform::ComRef<IXMLDOMNode> FindChildElement(IXMLDOMNode* node, std::u16string_view name);

// The text of the first child element of `node` named `name` (prefix included, "dc:date");
// an empty text when there is none.
std::u16string GetChildNodeText(IXMLDOMNode* node, std::u16string_view name);

// The date in the named child of a feed node: 1 when read; 0 when the child is missing or
// empty (`out` untouched) or in no known style (`out` all zero).
int ParseFeedDate(SYSTEMTIME* out, IXMLDOMNode* node, std::u16string_view name);
