// The applet's start argument and its link dispatchers: the "device:" commands of normal and
// modal pages, "tel:", "mailto:", anchors and ordinary links, with the services behind them
// (voice call, mail composer, system browser, native functions, the configuration command), and
// the settings pages with their query. Part of nav_applet_browser; user-interface thread only.
//
// Every text a link or start argument brings is bounded by the buffer it goes into (`url`
// 2,048 bytes, `pendingLink` 1,024, the page buffer's scratch areas); one that does not fit is
// not acted on.
#pragma once

#include "nav/applet/core/external.h"

// The dispatcher of the built-in and settings pages (modes 20 and above).
void Applet_DispatchModalLink(MViewerApp* app, const HtmlNotify* record);
// "routesearch:", "rootsearch:" (kind 7) and "activemap" (kind 6): the text into `pendingLink`
// and the positioning question with the kind as the previous mode. -> 1, or 0 when the text is
// none of these or does not fit `pendingLink`.
int Applet_HandleRouteSearchLink(MViewerApp* app, const char* text);
// The "url=" parameter of `buffer` (APP_PENDING_LINK_SIZE bytes) made absolute on the base URL,
// unless it is an http or https address already. -> 1, or 0 when the absolute form does not fit
// the buffer (which then stays as it was).
int Applet_MakeUrlParamAbsolute(MViewerApp* app, char* buffer);
// The "appconfig" command: "&"-separated fields "initN=1", "paraN=V" and "url=U".
void Applet_HandleConfigCommand(MViewerApp* app, const char* text);
// -> 1 when the call was handed to the dialler.
int Applet_PlaceCall(MViewerApp* app, const char* number);
// The text after "mailto:". -> 1 when the shell accepted the mail request.
int Applet_ComposeMail(MViewerApp* app, const char* text);
// The query (for example "?name=satinfo") to the host's native functions. -> 1.
int Applet_CallNativeFunction(MViewerApp* app, const char* query);
// 1 when a page with `url` is one of the navigation service's own: a stock page ("file://"),
// or a page of one of the service's hosts.
int Applet_IsServicePage(const char* url);

// The settings query of the settings and choice pages ("config?" of the modal dispatcher).
void Settings_ApplyQuery(MViewerApp* app, const char* query);
