// Device services: the system browser, the mail composer and the dialler (started through the
// platform's shell-execute call, never waited for), free disk space and memory, and the device
// information of the cellular line and the platform (maker, model, serial and subscriber
// number). Everything here runs on the UI thread; 8-bit texts are in the system code page.
#pragma once

#include <cstdint>

#include "nav/env/object.h"

// Mail request: four 8-bit texts, any of them null; each is cut to its slot (subject 127 bytes,
// to and cc 63, body 1023) before it is escaped.
struct MailRequest {
  const char* subject;
  const char* to;
  const char* cc;
  const char* body;
  std::uint32_t end;  // 0
};

// Who to call back: a function and its data.
struct CallbackPair {
  void (*function)(void* data);
  void* data;
};
int CallbackPair_Clear(CallbackPair* pair);  // 1
int CallbackPair_Set(CallbackPair* pair, void (*function)(void*), void* data);  // 1

// The work of IShell_BrowseURL: "browser:" queries open the system browser, "at2mailto:"
// texts the mail composer, anything else does nothing. Always 1.
int Device_BrowseURL(IShell* shell, const char* text);
// Fields "url" and "uid" separated by '&'. The subscriber number is appended as "?uid=" only when
// the uid value holds "NULLGWRoventa" and the URL is on one of the navigation service's hosts
// (Device_IsServiceUrl). 1 when the browser was started.
int Device_OpenBrowserQuery(IShell* shell, const char* query);
// Fields "to", "cc", "subject", "body" separated by form feeds. 1 when the mail program started.
int Device_ComposeMailQuery(IShell* shell, const char* text);
// Starts the system browser on an http or https URL; any other scheme or a local path is
// refused (0).
int Device_StartBrowser(void* unused, const char* url);
// Starts "tmail.exe" with "mailto:" + to + "?" + "cc=" .. "&" "subject=" .. "&" "body=" ..,
// every value escaped (Device_EscapeMailText). 1 when started.
int Device_StartMail(const MailRequest* request);
// Escapes a UTF-8 text for a mailto text: every character the mail client would decode or take
// as a separator ('%', '&', '=', '?', '#', '+', space, ',', '.', '!', ':', ';' and control
// characters) becomes "%XX"; the rest is kept and converted to the system code page into `out`
// (`size` bytes, terminated; 3 x length + 1 always suffices). Returns the out text's length.
int Device_EscapeMailText(const char* utf8, int length, char* out, int size);
// Hands "tel:" + number to the system dialler. Only dialable numbers (1 to 59 of the characters
// 0-9 + * # p w) are accepted. The pair is not used here. 1 when the dialler was started.
int Device_Dial(CallbackPair* pair, const char* number);

// Free bytes of the volume of ".", 0xFFFFFFFF when 4 GiB or more or unknown; the total through
// `total` under the same rule.
std::uint32_t Disk_FreeSpace(void* unused, std::uint32_t* total);
std::uint32_t Device_GetTotalMemory();
std::uint32_t Device_GetFreeMemory();

// The navigation service's hosts, which alone receive the subscriber number: the registry value
// "ServiceHosts" (a comma-separated list) under the host's key, by default the host of the
// service's home page.
inline constexpr char kDefaultServiceHosts[] = "www.wayfell.example";
// True when `url` is an http or https URL whose host is one of the service's hosts.
bool Device_IsServiceUrl(const char* url);

// Device information. Each writes a terminated text (system code page) into `buffer` of `size`
// bytes, which starts as the empty string, and answers 1 on success, else 0.
enum : int {
  LINEINFO_MANUFACTURER = 1,
  LINEINFO_MODEL = 2,
  LINEINFO_REVISION = 3,
  LINEINFO_SERIAL = 4,
  LINEINFO_SUBSCRIBER = 5,
};
int Line_GetInfo(int kind, char* buffer, int size);
int Device_GetManufacturer(char* buffer, int size);
int Device_GetSerialNumber(char* buffer, int size);
int Device_GetSubscriber(char* buffer, int size);
int Device_GetModelName(char* buffer, int size);  // the OEM text, else the line's model
int Device_GetEmpty(char* buffer, int size);      // "" and 0
std::uint32_t Device_PlatformId();                // 0x50000000
std::uint32_t Device_AppletId();                  // 0x20000B3F

// Registers the environment's device part (the device texts of EnvContext).
void Device_RegisterParts();
