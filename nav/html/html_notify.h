// The notification record the HTML view hands to its owner (the markup viewer control, the
// applet) through the notify function and user pointer kept in the view record. This is the one
// declaration of the record: every owner includes this header.
//
// The record lives on the sender's stack and is valid only during the call; the address and the
// method belong to the view.
#pragma once

#include <cstdint>

#include "nav/env/object.h"

enum HtmlNotifyCode : std::int32_t {
  HTML_NOTIFY_LOADED = 1,  // image loading finished (or there was nothing to load)
  HTML_NOTIFY_LINK = 2,    // a link was activated
  HTML_NOTIFY_SUBMIT = 3,  // a form was submitted
  HTML_NOTIFY_FOCUS = 4,   // the focus moved to an element
  HTML_NOTIFY_CLOSED = 5,  // the editor or the option list was closed
  HTML_NOTIFY_OPENED = 6,  // the editor or the option list was opened
};

// The element kinds of focus (code 4) and opening (code 6) notifications.
enum HtmlElemKind : std::int32_t {
  HTML_ELEM_LINK = 1,
  HTML_ELEM_TEXT = 2,      // text, password, textarea; the full-view editor for code 6
  HTML_ELEM_CHECKBOX = 3,
  HTML_ELEM_RADIO = 4,
  HTML_ELEM_SUBMIT = 5,
  HTML_ELEM_RESET = 6,
  HTML_ELEM_SELECT = 7,    // a select; the option list for code 6
};

struct HtmlNotify {
  std::int32_t code;       // HtmlNotifyCode; codes 1 and 5 fill only this field
  IHtmlViewer* viewer;     // codes 2, 3 and 4
  std::int32_t element;    // stream offset of the element: codes 2, 3 and 4
  const char* address;     // codes 2 and 3: the resolved address (freed after the call)
  std::int32_t kind;       // codes 4 and 6: HtmlElemKind
  const char* method;      // codes 2 and 3: "get" or "post", kept in the view record
  const char* data;        // code 3 with "post": the form data (the view's work buffer); else null
};

using HtmlNotifyFn = void (*)(void* user, HtmlNotify* record);

struct HtmlView;
// Hands the record to the owner's notify function with its user pointer. -> 1 sent, 0 when the
// owner has set no notify function.
int HtmlNotify_Send(const HtmlView* view, HtmlNotify* record);
