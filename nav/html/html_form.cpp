// The form controls' steps of the painter, before the controls exist: nothing to draw, nothing
// edited in place.
#include "nav/html/html_form.h"

void HtmlForm_PaintControl(HtmlView*, HtmlPaintBlock*, HtmlPaintWalk*, int) {}

void HtmlForm_CommitInlineEdit(HtmlView*) {}
