// Form submission and the page state of a laid-out page.
//
// The page-state text: "scroll offset,first shown line,focused item" ("%li,%li,%li"), then the
// named controls' values as "?name=value&name=value..." with the values URL-encoded (the word
// "on" of a check box or radio without a value as it is). Offsets and lines are those of the
// layout the state was saved from; a restore checks them against the page as it is.
#pragma once

#include "nav/html/html_doc.h"

constexpr int HTML_STATE_SIZE = 3072;  // the room a state text needs

// Builds the query of the submit input's form (get: after "?" in the address; post: the body in
// the work buffer) and notifies code 3. Nothing is sent outside a form, without an address or
// without a notify function.
void HtmlForm_Submit(HtmlView* view, int submit);
// Writes the state text into out (size bytes) -> its length + 1; HTML_STATE_SIZE for a null
// out or a size of 0; 0 without memory. Password values are left out: this is the state that
// leaves the view (for the history).
int HtmlState_Save(HtmlView* view, char* out, int size);
// The same with the password values, for the view's own relayout, which keeps the text to
// itself.
int HtmlState_SaveWithPasswords(HtmlView* view, char* out, int size);
// Restores a state text (a text without "?" changes no control) and notifies the focus.
// -> 1 done, 0 without memory.
int HtmlState_Restore(HtmlView* view, const char* text);
// "#name" jumps to the anchor of that name (case counts) -> 1, or 0 when there is none; any
// other non-empty text is a state text for HtmlState_Restore. -> 0 for an empty text.
int HtmlState_GoTo(HtmlView* view, const char* text);

// URL-encodes the value into out (space bytes) and ends it with a NUL.
void HtmlForm_AppendEncoded(HtmlView* view, const char* value, char* out, int space);
// URL-encode and -decode into out (size bytes, cleared first) -> the output's length; 0 for a
// null value or when the web utility cannot be made.
int HtmlState_UrlEncode(HtmlView* view, const char* value, char* out, int size);
int HtmlState_UrlDecode(HtmlView* view, const char* value, char* out, int size);
