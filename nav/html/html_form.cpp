// The form controls: state slots, drawing, in-place editing, the option list and the editor.
#include "nav/html/html_form.h"

void HtmlForm_InitState(HtmlView*) {}
void HtmlForm_GroupRadios(HtmlView*, int, const char*, int) {}
int HtmlForm_Choice(const HtmlView*, int) { return -1; }
const char* HtmlForm_Text(const HtmlView*, int) { return ""; }
void HtmlForm_PaintControl(HtmlView*, HtmlPaintBlock*, HtmlPaintWalk*, int) {}
void HtmlForm_CommitInlineEdit(HtmlView*) {}
void HtmlForm_CancelInlineEdit(HtmlView*) {}
void HtmlForm_Activate(HtmlView*, int) {}
void HtmlForm_OpenOptionList(HtmlView*, int) {}
int HtmlForm_EndOptionList(HtmlView*, int) { return 0; }
void HtmlForm_OpenTextEditor(HtmlView*, const char*, int, int, int) {}
int HtmlView_EndEdit(HtmlView*, int) { return 0; }
void HtmlForm_CloseEditors(HtmlView*) {}
