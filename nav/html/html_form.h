// The form controls of a page: their state slots and values (kept apart from the item stream in
// the view's two state arrays), their drawing in the painter's control step, in-place editing of
// text and password inputs on the view's hidden text control (view property bit 1), the option
// list of a select and the full-view editor of a textarea.
//
// Choice values: 0 or 1 for a check box; the stream offset of the chosen radio or option item
// for a radio group or a select, -1 for nothing chosen. Text values: HTML_TEXT_SLOT_SIZE bytes
// of NUL-terminated UTF-8 per slot.
#pragma once

#include "nav/html/html_doc.h"
#include "nav/html/html_paint.h"

constexpr std::uint32_t HTML_PROP_SCROLL_BAR = 1;
constexpr std::uint32_t HTML_PROP_INLINE_EDIT = 2;

// Frees and remakes both state arrays, gives every control its slot and its default value.
// After every parse, and for a reset button.
void HtmlForm_InitState(HtmlView* view);
// Gives the slot to every radio after `from` that has no slot yet and bears the name; a checked
// one becomes the group's choice.
void HtmlForm_GroupRadios(HtmlView* view, int from, const char* name, int slot);

// The choice value and the text value of a slot; -1 and "" outside the arrays.
int HtmlForm_Choice(const HtmlView* view, int slot);
const char* HtmlForm_Text(const HtmlView* view, int slot);
// Whether a slot lies in the choice or the text array (a failed allocation has none).
bool HtmlForm_HasChoiceSlot(const HtmlView* view, int slot);
bool HtmlForm_HasTextSlot(const HtmlView* view, int slot);
// The writable text of a slot (HTML_TEXT_SLOT_SIZE bytes), null outside the array.
char* HtmlForm_TextSlot(HtmlView* view, int slot);
// The option item a select's choice names when it is one of the select's options, else -1.
int HtmlForm_ChosenOption(const HtmlView* view, int select);

// Draws the control item at `offset` at the walk's x and bottom in the block's colours, moves
// walk->x past it and, with a pen point inside its hit box, makes it the block's hit.
void HtmlForm_PaintControl(HtmlView* view, HtmlPaintBlock* block, HtmlPaintWalk* walk, int offset);
// Copies the in-place control's text back into its text slot and hides the control (at the
// start of every page paint).
void HtmlForm_CommitInlineEdit(HtmlView* view);
// Ends in-place editing without taking the text: the control is hidden, no item is edited.
void HtmlForm_CancelInlineEdit(HtmlView* view);

// The controls' part of activation: toggles, chooses, resets, opens the option list or the
// editor; text inputs repaint (which brings up in-place editing when it is on). Submit inputs
// go to HtmlForm_Submit (html_state.h).
void HtmlForm_Activate(HtmlView* view, int item);

// Opens the option list of the select: one item per option (item data: the option's number in
// the page, from 1), the chosen one selected, after notifying code 6 with the kind 7.
void HtmlForm_OpenOptionList(HtmlView* view, int select);
// Closes the option list: with take, the list's selected item becomes the select's choice (-1
// when its number names no option). Releases the list and notifies code 5. -> 1, 0 without a list.
int HtmlForm_EndOptionList(HtmlView* view, int take);
// Opens the full-view editor ("Enter Text..", soft keys "OK" and "CANCEL") on the text of a
// text slot, after notifying code 6 with the kind 2.
void HtmlForm_OpenTextEditor(HtmlView* view, const char* text, int max_length, int input_mode, int slot);
// Ends the editor: choice 0 takes the text into the slot, 1 drops it; any other choice does
// nothing and returns 0. Releases the editor and its soft keys, notifies code 5 and, when the
// text was taken, moves the focus to the next element. -> 1.
int HtmlView_EndEdit(HtmlView* view, int choice);
// Releases the editor, its soft keys and the option list without notifying (a page replaced,
// an empty rectangle, the view's end).
void HtmlForm_CloseEditors(HtmlView* view);
