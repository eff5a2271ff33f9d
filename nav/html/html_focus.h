// The focus of a laid-out page: at most one link run or form control has it. Up and Down move it
// (scrolling the shown window along), access keys and the pen set it, an anchor jump puts the
// window at a name; activating the focused item follows a link or works a control. The viewer
// object calls these from its key and pen handling; they repaint where they say so.
//
// Also the element queries of the viewer's interface.
#pragma once

#include <cstdint>

#include "nav/html/html_doc.h"

enum HtmlFocusDirection : int { HTML_FOCUS_UP = 0, HTML_FOCUS_DOWN = 1 };

// Sends the focus notification (code 4) for the item; nothing for -1, for an item that is not a
// focus stop, while the editor or the option list exists, or without a notify function.
void HtmlFocus_Notify(HtmlView* view, int item);
// Up or Down: moves the focus to the previous or next focus stop in the shown window, or scrolls
// one step (one line, or one line height inside a tall line) and focuses what came into view;
// repaints and updates the display when anything changed.
void HtmlFocus_MoveKey(HtmlView* view, int direction);
// Focuses the item and scrolls it into view (nothing for -1 or the focused item); the caller
// repaints.
void HtmlFocus_SetFocus(HtmlView* view, int item);
// The focus after a layout: the page's initial focus item when it lies in the shown lines,
// else the first focus stop in the shown window (-1 none). Sends no notification.
void HtmlFocus_ChooseAfterLayout(HtmlView* view);
// True when the item at `offset` is the start of an item that can have the focus.
bool HtmlFocus_IsStop(const HtmlView* view, int offset);
// Acts on the item: follows a link, works a control (html_form.h), submits (html_state.h).
void HtmlFocus_Activate(HtmlView* view, int item);
// The access key: focuses and activates the item it names. -> 1 handled, 0 not.
int HtmlFocus_AccessKey(HtmlView* view, std::uint32_t key);
// Sends the link notification (code 2) with the run's address resolved against the base address.
void HtmlLink_Activate(HtmlView* view, int run);

// The offset of the n-th (from 0) element of the tag ("a" counts link runs), or -1.
int HtmlElem_Find(const HtmlView* view, const char* tag, int n);
// The "name" attribute of an input or select, and the "href" and "accesskey" attributes of a
// link run: copied into out (size - 1 bytes at most) -> its length + 1; -4 when the item has
// no such attribute; -1 for any other attribute.
int HtmlElem_GetAttr(const HtmlView* view, int item, const char* attribute, char* out, int size);
// The answer of the viewer's queries that are not supported: -1.
int HtmlElem_NotSupported();
