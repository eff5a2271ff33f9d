// The system browser, mail composer and dialler, and the disk and memory figures. Pages choose
// what reaches these programs, so each start is checked first: the browser only gets web
// addresses, the mail composer a text in which every value is escaped, the dialler only digits.
#include "nav/services/device.h"

#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "platform/api/files.h"
#include "platform/api/registry.h"
#include "platform/api/shell_execute.h"
#include "platform/api/sysinfo.h"

namespace {

constexpr char kSubscriberMarker[] = "NULLGWRoventa";

// Only `text` is folded to lower case, so `prefix` must be given in lower case. A text shorter
// than the prefix fails at its terminating zero and is not read further.
bool starts_nocase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    char a = *text, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Copies at most `limit` bytes of [begin, end) into out (limit + 1 bytes), terminated.
void copy_span(const char* begin, const char* end, char* out, std::size_t limit) {
  std::size_t n = static_cast<std::size_t>(end - begin);
  if (n > limit) n = limit;
  Helper_memcpy(out, begin, n);
  out[n] = 0;
}

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
std::size_t utf8_cut(const char* text, std::size_t limit) {
  std::size_t n = Helper_strlen(text);
  if (n <= limit) return n;
  // text[n] is the first byte to be dropped. While it is a continuation byte, the cut would fall
  // inside a character, so it moves back to that character's first byte: 61 C3 A9 with a limit of
  // 2 is cut to 1.
  n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

int shell_open(const char16_t* file, const char16_t* parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // A failed start shows no message of the platform's own; the caller learns of it only through
  // the 0.
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = u"open";
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = SW_SHOW;
  return ShellExecuteExW(&info) ? 1 : 0;
}

// The host of an http or https URL ("user@" and ":port" taken off) into out; false otherwise.
bool url_host(const char* url, char* out, std::size_t size) {
  const char* rest = nullptr;
  if (starts_nocase(url, "http://"))
    rest = url + 7;
  else if (starts_nocase(url, "https://"))
    rest = url + 8;
  else
    return false;
  const char* end = rest;
  while (*end && *end != '/' && *end != '?' && *end != '#' && *end != '\\') ++end;
  const char* host = rest;
  for (const char* p = rest; p < end; ++p)
    if (*p == '@') host = p + 1;
  const char* host_end = host;
  while (host_end < end && *host_end != ':') ++host_end;
  // An empty host or one that does not fit is refused rather than cut, since a cut name could
  // equal a different host.
  if (host_end == host || static_cast<std::size_t>(host_end - host) >= size) return false;
  copy_span(host, host_end, out, size - 1);
  return true;
}

void service_hosts(char* out, int size) {
  char16_t value[512] = {};
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kHostRegistryKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    // One unit less than the array is offered, so the value stays terminated even if the stored
    // text has no zero at its end.
    DWORD type = 0, bytes = sizeof value - sizeof value[0];
    if (RegQueryValueExW(key, u"ServiceHosts", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      value[0] = 0;
    RegCloseKey(key);
  }
  if (value[0])
    Helper_WideToAnsi(value, -1, out, size);
  else
    Helper_strlcpy(out, kDefaultServiceHosts, static_cast<std::size_t>(size));
}

// '@' is not in the list, so addresses keep it, while their dots are escaped. All characters
// listed are below 0x80, so two hex digits are enough.
bool is_mail_escaped(char16_t c) {
  switch (c) {
    case u'&': case u' ': case u',': case u'?': case u'.': case u'!': case u':': case u';':
    case u'%': case u'#': case u'=': case u'+':
      return true;
    default:
      return c < 0x20 || c == 0x7F;
  }
}

// Appends "name" + the escaped value (cut to `limit` bytes first) + `tail` to the mail text.
bool append_field(char* text, std::size_t size, const char* name, const char* value, std::size_t limit,
                  const char* tail) {
  // Sized for the largest limit in use, 1023 bytes, with each byte growing to at most three. A
  // larger limit needs a larger array.
  char escaped[3 * 1023 + 1];
  const int length = static_cast<int>(utf8_cut(value, limit));
  Device_EscapeMailText(value, length, escaped, sizeof escaped);
  // Helper_strlcat returns the length the whole text would have, so `size` or more means it was
  // cut. The first piece that does not fit ends the chain with false.
  return Helper_strlcat(text, name, size) < size && Helper_strlcat(text, escaped, size) < size &&
         Helper_strlcat(text, tail, size) < size;
}

}  // namespace

int CallbackPair_Clear(CallbackPair* pair) {
  pair->function = nullptr;
  pair->data = nullptr;
  return 1;
}

int CallbackPair_Set(CallbackPair* pair, void (*function)(void*), void* data) {
  pair->function = function;
  pair->data = data;
  return 1;
}

// The prefixes are matched with case. Whether the program started is not passed on to the caller.
int Device_BrowseURL(IShell* shell, const char* text) {
  if (!text) return 1;
  if (Helper_strncmp(text, "browser:", 8) == 0)
    Device_OpenBrowserQuery(shell, text + 8);
  else if (Helper_strncmp(text, "at2mailto:", 10) == 0)
    Device_ComposeMailQuery(shell, text + 10);
  return 1;
}

bool Device_IsServiceUrl(const char* url) {
  char host[256];
  if (!url || !url_host(url, host, sizeof host)) return false;
  char hosts[1024];
  service_hosts(hosts, sizeof hosts);
  const char* p = hosts;
  // Each round skips blanks and commas, takes the text up to the next comma and trims its trailing
  // blanks. Stopping on the comma is enough, as the next round skips it. Whole names are compared
  // without regard to case, so a subdomain of a listed host does not match; entries of 256 bytes
  // or more are ignored.
  while (*p) {
    while (*p == ' ' || *p == ',') ++p;
    const char* end = p;
    while (*end && *end != ',') ++end;
    const char* last = end;
    while (last > p && last[-1] == ' ') --last;
    char one[256];
    if (last > p && static_cast<std::size_t>(last - p) < sizeof one) {
      copy_span(p, last, one, sizeof one - 1);
      if (Helper_stricmp(one, host) == 0) return true;
    }
    p = end;
  }
  return false;
}

int Device_OpenBrowserQuery(IShell*, const char* query) {
  if (!query) return 0;
  char url[1024] = {};
  char uid[33] = {};
  const char* field = query;
  // Handles one field a round, the last one included, as the end is tested after the work. The
  // first '=' splits name from value, so later ones stay in the value, while an '&' always ends
  // the field. A field without '=' has an empty value, and a repeated field replaces the earlier
  // one.
  for (;;) {
    const char* end = field;
    while (*end && *end != '&') ++end;
    const char* equals = field;
    while (equals < end && *equals != '=') ++equals;
    char name[8];
    copy_span(field, equals, name, 7);
    char value[1024];
    copy_span(equals < end ? equals + 1 : end, end, value, 1023);
    if (Helper_strcmp(name, "url") == 0) {
      Helper_strlcpy(url, value, sizeof url);
    } else if (Helper_strcmp(name, "uid") == 0) {
      uid[0] = 0;
      // If the number cannot be read or is longer than 32 bytes, uid stays empty and the URL is
      // opened without it.
      if (Helper_strstr(value, kSubscriberMarker)) Device_GetSubscriber(uid, sizeof uid);
    }
    if (!*end) break;
    field = end + 1;
  }
  // The subscriber number identifies the person: only the service's own hosts receive it.
  char final_url[1024 + 5 + 33];
  // Decided only after all fields are read, because "uid" may come before "url".
  if (uid[0] && Device_IsServiceUrl(url))
    Helper_snprintf(final_url, sizeof final_url, "%s?uid=%s", url, uid);
  else
    Helper_strlcpy(final_url, url, sizeof final_url);
  return Device_StartBrowser(nullptr, final_url);
}

int Device_StartBrowser(void*, const char* url) {
  if (!url || !(starts_nocase(url, "http://") || starts_nocase(url, "https://"))) return 0;
  char16_t wide[2048];
  Helper_AnsiToWide(url, -1, wide, 2048);
  // Checked again on the converted text, which is what the platform acts on.
  char16_t scheme[9] = {};
  for (int i = 0; i < 8 && wide[i]; ++i)
    scheme[i] = wide[i] >= u'A' && wide[i] <= u'Z' ? static_cast<char16_t>(wide[i] - u'A' + u'a') : wide[i];
  if (Helper_wcsncmp(scheme, u"http://", 7) != 0 && Helper_wcsncmp(scheme, u"https://", 8) != 0) return 0;
  return shell_open(wide, nullptr);
}

int Device_ComposeMailQuery(IShell*, const char* text) {
  if (!text) return 0;
  char to[64], cc[64], subject[128], body[1024];
  // The targets start as null and are set only for fields that occur, so Device_StartMail leaves
  // the others out. They point at the local buffers, which last until that call returns.
  MailRequest request{};
  const char* field = text;
  for (;;) {
    const char* end = field;
    while (*end && *end != '\x0C') ++end;
    const char* equals = field;
    while (equals < end && *equals != '=') ++equals;
    if (equals < end) {
      const std::size_t name_length = static_cast<std::size_t>(equals - field);
      auto is = [&](const char* name) {
        // The field name is not terminated, so its length is compared as well: without that, "c"
        // would pass for "cc".
        return Helper_strlen(name) == name_length && Helper_strncmp(field, name, name_length) == 0;
      };
      struct Slot {
        const char* name;
        char* buffer;
        std::size_t limit;
        const char** target;
      };
      const Slot slots[] = {{"to", to, 63, &request.to},
                            {"cc", cc, 63, &request.cc},
                            {"subject", subject, 127, &request.subject},
                            {"body", body, 1023, &request.body}};
      for (const Slot& s : slots) {
        if (!is(s.name)) continue;
        copy_span(equals + 1, end, s.buffer, s.limit);
        s.buffer[utf8_cut(s.buffer, s.limit)] = 0;
        *s.target = s.buffer;
      }
    }
    if (!*end) break;
    field = end + 1;
  }
  return Device_StartMail(&request);
}

int Device_StartMail(const MailRequest* request) {
  if (!request) return 0;
  // Large enough for every value escaped at three bytes a byte: nothing is ever cut.
  constexpr std::size_t kSize = 7 + 3 * 63 + 1 + (3 + 3 * 63 + 1) + (8 + 3 * 127 + 1) + (5 + 3 * 1023) + 1;
  char text[kSize] = "mailto:";
  bool ok = true;
  if (request->to) ok = append_field(text, kSize, "", request->to, 63, "");
  ok = ok && Helper_strlcat(text, "?", kSize) < kSize;
  if (ok && request->cc) ok = append_field(text, kSize, "cc=", request->cc, 63, "&");
  if (ok && request->subject) ok = append_field(text, kSize, "subject=", request->subject, 127, "&");
  if (ok && request->body) ok = append_field(text, kSize, "body=", request->body, 1023, "");
  // A text that did not fit is not sent at all, because a cut could fall inside an escape or drop
  // a field.
  if (!ok) return 0;
  char16_t wide[kSize];
  Helper_AnsiToWide(text, -1, wide, static_cast<int>(kSize));
  return shell_open(u"tmail.exe", wide);
}

// The escaping is done on UTF-16 units, between the conversion from UTF-8 and the one to the
// system code page. A result of 0 means empty input as well as failure; `out` is then the empty
// string, if there is one.
int Device_EscapeMailText(const char* utf8, int length, char* out, int size) {
  if (!out || size < 1) return 0;
  out[0] = 0;
  if (!utf8 || length <= 0) return 0;
  // UTF-8 never becomes more UTF-16 units than it has bytes, so length + 1 holds the text and its
  // zero, and three times that holds it with every unit escaped.
  const int units = length + 1;
  auto* wide = static_cast<char16_t*>(Helper_Malloc(static_cast<std::size_t>(units) * sizeof(char16_t)));
  auto* escaped = static_cast<char16_t*>(Helper_Malloc(static_cast<std::size_t>(units) * 3 * sizeof(char16_t)));
  if (!wide || !escaped) {
    Helper_Free(wide);
    Helper_Free(escaped);
    return 0;
  }
  Helper_Utf8ToWide(utf8, length, wide, units);
  const int n = static_cast<int>(Helper_wcslen(wide));
  int at = 0;
  for (int i = 0; i < n; ++i) {
    const char16_t c = wide[i];
    if (is_mail_escaped(c)) {
      static constexpr char16_t kHex[] = u"0123456789ABCDEF";
      // High digit first: '&' is 0x26 and becomes "%26".
      escaped[at++] = u'%';
      escaped[at++] = kHex[(c >> 4) & 0xF];
      escaped[at++] = kHex[c & 0xF];
    } else {
      escaped[at++] = c;
    }
  }
  escaped[at] = 0;
  Helper_WideToAnsi(escaped, at, out, size);
  Helper_Free(wide);
  Helper_Free(escaped);
  return static_cast<int>(Helper_strlen(out));
}

int Device_Dial(CallbackPair*, const char* number) {
  if (!number) return 0;
  const std::size_t n = Helper_strlen(number);
  // The limit matches the array below: 4 units for "tel:", 59 for the number and 1 for the zero.
  if (n == 0 || n > 59) return 0;
  char16_t address[4 + 59 + 1] = u"tel:";
  for (std::size_t i = 0; i < n; ++i) {
    const char c = number[i];
    const bool dialable = (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#' || c == 'p' || c == 'w';
    // A single other character refuses the whole number; nothing is filtered out, so what is
    // dialled is exactly what was asked for.
    if (!dialable) return 0;
    address[4 + i] = static_cast<char16_t>(c);
  }
  address[4 + n] = 0;
  return shell_open(address, nullptr);
}

std::uint32_t Disk_FreeSpace(void*, std::uint32_t* total) {
  ULARGE_INTEGER free_to_caller{}, all{}, all_free{};
  const bool ok = GetDiskFreeSpaceExW(u".", &free_to_caller, &all, &all_free);
  auto clip = [ok](const ULARGE_INTEGER& v) -> std::uint32_t {
    // A failed call and a value too large for 32 bits both give 0xFFFFFFFF, so the caller cannot
    // tell them apart.
    return ok && v.QuadPart < 0xFFFFFFFFull ? static_cast<std::uint32_t>(v.QuadPart) : 0xFFFFFFFFu;
  };
  if (total) *total = clip(all);
  // Takes the space free to the caller, not that of the whole volume, which can be larger where
  // quotas apply.
  return clip(free_to_caller);
}

std::uint32_t Device_GetTotalMemory() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  return status.dwTotalPhys;
}

std::uint32_t Device_GetFreeMemory() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  return status.dwAvailPhys;
}
