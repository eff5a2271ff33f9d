// The form controls' part of the painter: the step of the block walk that draws input, select
// and textarea items, and the commit of an in-place edit at the start of a page paint.
//
// The controls themselves (their state slots and values, drawing, in-place editing, the
// option list and the text editor) are not built yet: until they are, these items draw
// nothing and take no room, and there is never an in-place edit to commit.
#pragma once

#include "nav/html/html_doc.h"
#include "nav/html/html_paint.h"

// Draws the control item at `offset` at the walk's x and bottom in the block's colours, moves
// walk->x past it and, with a pen point inside its hit box, makes it the block's hit.
void HtmlForm_PaintControl(HtmlView* view, HtmlPaintBlock* block, HtmlPaintWalk* walk, int offset);
// Copies the in-place control's text back into its text slot and hides the control.
void HtmlForm_CommitInlineEdit(HtmlView* view);
