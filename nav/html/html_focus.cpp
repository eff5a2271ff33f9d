// Focus, links and activation, and the element queries.
#include "nav/html/html_focus.h"

int HtmlNotify_Send(const HtmlView* view, HtmlNotify* record) {
  if (!view->notify) return 0;
  view->notify(view->notify_user, record);
  return 1;
}

void HtmlFocus_Notify(HtmlView*, int) {}
void HtmlFocus_MoveKey(HtmlView*, int) {}
void HtmlFocus_SetFocus(HtmlView*, int) {}
void HtmlFocus_ChooseAfterLayout(HtmlView*) {}
bool HtmlFocus_IsStop(const HtmlView*, int) { return false; }
void HtmlFocus_Activate(HtmlView*, int) {}
int HtmlFocus_AccessKey(HtmlView*, std::uint32_t) { return 0; }
void HtmlLink_Activate(HtmlView*, int) {}
int HtmlElem_Find(const HtmlView*, const char*, int) { return -1; }
int HtmlElem_GetAttr(const HtmlView*, int, const char*, char*, int) { return -1; }
int HtmlElem_NotSupported() { return -1; }
