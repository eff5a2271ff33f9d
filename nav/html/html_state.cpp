// Form submission and the page-state text.
#include "nav/html/html_state.h"

void HtmlForm_Submit(HtmlView*, int) {}
int HtmlState_Save(HtmlView*, char* out, int size) { return !out || size == 0 ? HTML_STATE_SIZE : 0; }
int HtmlState_SaveWithPasswords(HtmlView*, char* out, int size) { return !out || size == 0 ? HTML_STATE_SIZE : 0; }
int HtmlState_Restore(HtmlView*, const char*) { return 0; }
int HtmlState_GoTo(HtmlView*, const char*) { return 0; }
void HtmlForm_AppendEncoded(HtmlView*, const char*, char* out, int space) {
  if (space > 0) out[0] = '\0';
}
int HtmlState_UrlEncode(HtmlView*, const char*, char*, int) { return 0; }
int HtmlState_UrlDecode(HtmlView*, const char*, char*, int) { return 0; }
