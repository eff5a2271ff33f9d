// Address resolution against the page's base address.
#include "nav/html/html_url.h"

char* HtmlUrl_Resolve(const char*, const char*, char* out, int size) {
  if (size > 0) out[0] = '\0';
  return out;
}
char* HtmlUrl_Host(const char*, char* out, int size) {
  if (size > 0) out[0] = '\0';
  return out;
}
char* HtmlUrl_Path(const char*, char* out, int size) {
  if (size > 0) out[0] = '\0';
  return out;
}
int HtmlUrl_IndexOfFrom(const char*, char, int) { return -1; }
int HtmlUrl_LastIndexOf(const char*, char) { return -1; }
