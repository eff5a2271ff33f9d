// The GPS status and settings dialogs of the host (see gps_dialogs.h).
#include "nav/host/gps_dialogs.h"

#include <cstdio>
#include <cstring>

#include "nav/env/helpers.h"
#include "nav/gps/iposdet.h"
#include "nav/host/gps_status_internal.h"
#include "nav/host/host.h"
#include "platform/api/dialogs.h"
#include "platform/api/edit_list_combo.h"
#include "platform/api/gdi.h"
#include "platform/api/registry.h"
#include "platform/api/resources.h"
#include "platform/api/shell_ui.h"

namespace {

// Runs two modal dialogs. The status dialog keeps an off-screen picture in status_data:
// GpsStatusDlg_Open sends a first request and enters the modal loop, a timer tick sends the next
// one, and GpsStatusDlg_OnFix draws the answer and sets the timer again. The settings dialog reads
// the stored text into settings_shown, fills its controls from it and, on OK, writes a new text
// when a control differs. GpsDialogs_Register hands both to the host.
constexpr UINT kTimer = 1;
constexpr UINT kRefreshMs = 2000;
constexpr int kCheckGps = 32779;
constexpr int kActive = 1000;
constexpr int kFirstCombo = 1001, kFirstLabel = 1006, kComboCount = 5;
constexpr UINT kAppKey1 = 0xC1;
constexpr DWORD kFullScreen = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN | SHIDIF_EMPTYMENU;

// The value lists of the five combo boxes, each ended by -1, and their defaults.
constexpr std::int32_t kPorts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
constexpr std::int32_t kBauds[] = {1200, 2400, 4800, 9600, 19200, 24400, 33600, 57600, 115200, -1};
constexpr std::int32_t kDataBits[] = {7, 8, -1};
constexpr std::int32_t kParities[] = {0, 1, 2, -1};
constexpr std::int32_t kStopBits[] = {1, 2, -1};
// This order (port, baud, data bits, parity, stop bits) is also that of the combo ids from 1001,
// of kDefaults, of the values arrays in fill_controls and differs, and of the stored text after
// its active flag. Change them together.
const std::int32_t* const kLists[kComboCount] = {kPorts, kBauds, kDataBits, kParities, kStopBits};
constexpr std::int32_t kDefaults[kComboCount] = {2, 4800, 8, 0, 1};

GpsStatusData status_data;

HWND make_bar(HWND dialog, UINT resource) {
  SHMENUBARINFO info{};
  info.cbSize = sizeof info;
  info.hwndParent = dialog;
  info.dwFlags = SHCMBF_HIDESIPBUTTON;
  info.nToolBarId = resource;
  info.hInstRes = Host_State().instance;
  return SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
}

void full_screen(HWND dialog) {
  SHINITDLGINFO info{};
  info.dwMask = SHIDIM_FLAGS;
  info.hDlg = dialog;
  info.dwFlags = kFullScreen;
  SHInitDialog(&info);
}

// ---- Status dialog ----

void free_picture() {
  GpsStatusData& s = status_data;
  // The DC goes first because a bitmap cannot be deleted while it is selected into one. Clearing
  // both handles lets this run again without effect.
  if (s.memory) DeleteDC(s.memory);
  if (s.bitmap) DeleteObject(s.bitmap);
  s.memory = nullptr;
  s.bitmap = nullptr;
}

void copy_to_dialog() {
  GpsStatusData& s = status_data;
  if (!s.dialog || !s.memory) return;
  RECT client{};
  GetClientRect(s.dialog, &client);
  HDC dc = GetDC(s.dialog);
  BitBlt(dc, 0, 0, client.right, client.bottom, s.memory, 0, 0, SRCCOPY);
  ReleaseDC(s.dialog, dc);
}

// Builds a picture of the client area's present size and draws into it, but leaves the screen to
// WM_PAINT. The new bitmap and DC are made before the old ones are freed, so when either cannot be
// made the old picture stays.
void render(const nav::gps::SatelliteTable* table, int state) {
  GpsStatusData& s = status_data;
  RECT client{};
  GetClientRect(s.dialog, &client);
  HDC dc = GetDC(s.dialog);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
  HDC memory = CreateCompatibleDC(dc);
  ReleaseDC(s.dialog, dc);
  if (!bitmap || !memory) {
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    return;
  }
  SelectObject(memory, bitmap);
  free_picture();
  s.bitmap = bitmap;
  s.memory = memory;
  FillRect(memory, &client, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  GpsStatus_Draw(memory, client, table, state);
}

// Draws over the existing picture, so bands that GpsStatus_Draw skips keep their earlier pixels.
// The caller must have checked s.memory.
void draw_into_picture(const nav::gps::SatelliteTable* table, int state) {
  GpsStatusData& s = status_data;
  RECT client{};
  GetClientRect(s.dialog, &client);
  GpsStatus_Draw(s.memory, client, table, state);
  copy_to_dialog();
}

void request_fix() {
  GpsStatusData& s = status_data;
  // Without a receiver the next try is timed here. Otherwise GpsStatusDlg_OnFix sets the timer
  // once the fix arrives.
  if (GpsReader_RequestFix(&s.reader, GpsStatusDlg_OnFix, &s.fix) == GPS_STATUS_NO_RECEIVER) {
    s.state = 2;
    s.last_longitude = s.last_latitude = nav::gps::kNoCoordinate;
    if (s.memory) draw_into_picture(nullptr, 2);
    SetTimer(s.dialog, kTimer, kRefreshMs, nullptr);
  } else {
    s.state = 0;
  }
}

void end_status(HWND dialog) {
  // Freed first, so that a fix arriving later finds s.memory null and neither draws nor restarts
  // the timer.
  free_picture();
  GpsReader_CancelPending(&status_data.reader);
  KillTimer(dialog, kTimer);
  EndDialog(dialog, 1);
}

// ---- Settings dialog ----

std::int32_t combo_value(HWND dialog, int index, bool* selected) {
  // The answer is a position in the box, or -1 with nothing selected. It indexes the list
  // directly, so the boxes must keep the order in which fill_controls added the strings: position
  // 3 of the baud box is 9600. Without a usable position the default is returned and *selected
  // becomes false.
  const LRESULT sel = SendDlgItemMessageW(dialog, kFirstCombo + index, CB_GETCURSEL, 0, 0);
  const std::int32_t* list = kLists[index];
  int n = 0;
  while (list[n] != -1) ++n;
  if (selected) *selected = sel >= 0 && sel < n;
  return sel >= 0 && sel < n ? list[sel] : kDefaults[index];
}

void enable_controls(HWND dialog) {
  const BOOL on = IsDlgButtonChecked(dialog, kActive) == BST_CHECKED;
  for (int i = 0; i < kComboCount; ++i) {
    EnableWindow(GetDlgItem(dialog, kFirstCombo + i), on);
    EnableWindow(GetDlgItem(dialog, kFirstLabel + i), on);
  }
  // The bar handle lives in the dialog's user data, so WM_INITDIALOG stores it before calling
  // this. The status button is available only while the receiver is ticked as active.
  HWND bar = reinterpret_cast<HWND>(GetWindowLongW(dialog, GWL_USERDATA));
  if (bar) SendMessageW(bar, TB_ENABLEBUTTON, kCheckGps, MAKELPARAM(on, 0));
}

void fill_controls(HWND dialog, const GpsStoredSettings& stored) {
  CheckDlgButton(dialog, kActive, stored.active ? BST_CHECKED : BST_UNCHECKED);
  const std::int32_t values[kComboCount] = {stored.port, stored.baud, stored.data_bits, stored.parity,
                                            stored.stop_bits};
  char16_t parity_names[3][64] = {};
  // Strings 142 to 144 name the parities 0 to 2. In that list position and value are the same, so
  // i can index the names below.
  for (int i = 0; i < 3; ++i) LoadStringW(Host_State().instance, 142 + i, reinterpret_cast<LPWSTR>(parity_names[i]), 64);
  for (int c = 0; c < kComboCount; ++c) {
    const std::int32_t* list = kLists[c];
    for (int i = 0; list[i] != -1; ++i) {
      char16_t text[16] = {};
      if (c == 3) {
        Helper_wcslcpy(text, parity_names[i], 16);
      } else {
        char a[16];
        std::snprintf(a, sizeof a, "%ld", static_cast<long>(list[i]));
        // The terminator is not copied; text was zeroed for this.
        for (int k = 0; a[k]; ++k) text[k] = static_cast<char16_t>(a[k]);
      }
      SendDlgItemMessageW(dialog, kFirstCombo + c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      // A stored value that is not in the list leaves the box without a selection.
      if (list[i] == values[c]) SendDlgItemMessageW(dialog, kFirstCombo + c, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
  }
}

bool differs(HWND dialog, const GpsStoredSettings& stored) {
  if ((IsDlgButtonChecked(dialog, kActive) == BST_CHECKED ? 1 : 0) != (stored.active ? 1 : 0)) return true;
  const std::int32_t values[kComboCount] = {stored.port, stored.baud, stored.data_bits, stored.parity,
                                            stored.stop_bits};
  for (int c = 0; c < kComboCount; ++c) {
    bool selected = false;
    const std::int32_t v = combo_value(dialog, c, &selected);
    // No selection counts as a change even when the default from combo_value equals the stored
    // value, so OK then writes a value from the list.
    if (!selected || v != values[c]) return true;
  }
  return false;
}

// What the controls were filled with. OK compares against this, not against the registry's present
// text.
GpsStoredSettings settings_shown;

}  // namespace

GpsStatusData& GpsStatus_Data() { return status_data; }

void GpsStatus_LoadTexts() {
  GpsStatusData& s = status_data;
  if (s.texts_loaded) return;
  for (int id = 160; id < 176; ++id)
    LoadStringW(Host_State().instance, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(s.texts[id - 160]), 256);
  s.texts_loaded = true;
}

void GpsStatus_SetButtonText(const char16_t* text) {
  HWND bar = status_data.menu_bar;
  if (!bar) return;
  TBBUTTONINFOW button{};
  button.cbSize = sizeof button;
  button.dwMask = TBIF_TEXT | TBIF_STYLE;
  button.fsStyle = TBSTYLE_AUTOSIZE;
  button.pszText = const_cast<char16_t*>(text);
  // TBIF_BYINDEX is not set, so IDOK is taken as the button's command id, the same one that ends
  // the dialog in WM_COMMAND.
  SendMessageW(bar, TB_SETBUTTONINFOW, IDOK, reinterpret_cast<LPARAM>(&button));
}

void GpsStatusDlg_OnFix(GpsFix* fix) {
  GpsStatusData& s = status_data;
  // A fix that arrives before WM_INITDIALOG has made the picture is dropped here; the timer set
  // there asks again.
  if (!s.memory || !s.dialog || !fix || fix->status == GPS_STATUS_NO_RECEIVER) return;
  s.last_longitude = fix->longitude;
  s.last_latitude = fix->latitude;
  // The position is stored above because the drawing reads it from status_data, not from the fix.
  // State 1 lets an empty table leave the earlier bars and sky in place.
  draw_into_picture(&fix->table, 1);
  if (fix->table.count > 0) s.saved = fix->table;
  SetTimer(s.dialog, kTimer, kRefreshMs, nullptr);
}

INT_PTR GpsStatusDlg_Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  GpsStatusData& s = status_data;
  switch (message) {
    case WM_INITDIALOG: {
      // Set before full_screen, because a resize sends WM_SIZE, which renders only when s.dialog
      // is known. The bar in turn comes before render, so that draw_message can set its button's
      // text.
      s.dialog = dialog;
      full_screen(dialog);
      s.menu_bar = make_bar(dialog, 125);
      GpsStatus_LoadTexts();
      char16_t title[256] = {};
      LoadStringW(Host_State().instance, 147, reinterpret_cast<LPWSTR>(title), 256);
      SetWindowTextW(dialog, reinterpret_cast<LPCWSTR>(title));
      if (Host_IsAppKeyTarget()) Host_RouteAppKey(dialog);
      render(nullptr, s.state);
      SetTimer(dialog, kTimer, kRefreshMs, nullptr);
      return TRUE;
    }
    case WM_SIZE:
      // The picture has the client area's size, so it is rebuilt. With no table the bars and the
      // sky are empty until a fix brings satellites; the coordinates are redrawn from the last
      // position.
      if (s.dialog) render(nullptr, s.state);
      return TRUE;
    case WM_PAINT: {
      // BeginPaint and EndPaint run even without a picture: otherwise the area would stay invalid
      // and WM_PAINT would keep coming.
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(dialog, &ps);
      RECT client{};
      GetClientRect(dialog, &client);
      if (s.memory) BitBlt(dc, 0, 0, client.right, client.bottom, s.memory, 0, 0, SRCCOPY);
      EndPaint(dialog, &ps);
      return TRUE;
    }
    case WM_TIMER:
      // Windows timers repeat, so this one is stopped to make each tick a single request.
      KillTimer(dialog, kTimer);
      request_fix();
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) end_status(dialog);
      return TRUE;
    case WM_KEYDOWN:
      if (wparam == VK_DELETE || wparam == VK_BACK || wparam == VK_ESCAPE) {
        end_status(dialog);
      } else if (wparam == kAppKey1) {
        end_status(dialog);
        PostMessageW(Host_State().window, WM_DESTROY, 0, 0);
      }
      return TRUE;
    case WM_CLOSE:
      end_status(dialog);
      return TRUE;
    case WM_DESTROY:
      if (s.menu_bar) DestroyWindow(s.menu_bar);
      s.menu_bar = nullptr;
      // Lets GpsStatusDlg_Open run again, since it returns at once while s.dialog is set.
      s.dialog = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

int GpsStatusDlg_Open(HWND owner) {
  GpsStatusData& s = status_data;
  if (s.dialog) return 0;  // already open
  std::memset(&s.fix, 0, sizeof s.fix);
  s.fix.longitude = s.fix.latitude = nav::gps::kNoCoordinate;
  s.saved.clear();
  s.last_longitude = s.last_latitude = nav::gps::kNoCoordinate;
  // Only the reader of an existing positioning object: asking never makes one.
  EnvContext* env = Host_State().env;
  auto* posdet = env ? static_cast<PosDetObject*>(env->posdet) : nullptr;
  if (!posdet) return 0;
  s.reader = posdet->reader;
  HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  // Sent before the dialog exists, so that its first picture already shows whether there is a
  // receiver: 2 for none, 0 for a request under way.
  s.state = GpsReader_RequestFix(&s.reader, GpsStatusDlg_OnFix, &s.fix) == GPS_STATUS_NO_RECEIVER ? 2 : 0;
  SetCursor(old);
  DialogBoxParamW(Host_State().instance, MAKEINTRESOURCEW(113), owner ? owner : Host_State().window,
                  GpsStatusDlg_Proc, 0);
  // Repeats the cleanup of end_status for the case that the dialog never opened or ended another
  // way; no request may stay pending once the reader state is reset.
  GpsReader_CancelPending(&s.reader);
  s.reader = GpsReaderState{};
  free_picture();
  return 0;
}

GpsStoredSettings GpsSetting_Read() {
  char text[64] = {};
  Host_ReadRegString(HKEY_CURRENT_USER, kHostRegistryKey, u"GPSSetting", text, sizeof text);
  const HostGpsSetting parsed = Host_ParseGpsSetting(text);
  GpsSerialSettings serial = parsed.serial;
  GpsSerial_Validate(&serial);
  return GpsStoredSettings{parsed.active, serial.port, serial.baud, serial.data_bits, serial.parity, serial.stop_bits};
}

int GpsSettingsDlg_Format(HWND dialog, char16_t* out, int size) {
  std::int32_t v[kComboCount];
  for (int c = 0; c < kComboCount; ++c) v[c] = combo_value(dialog, c, nullptr);
  char text[96];
  const int n = std::snprintf(text, sizeof text, "%ld,%ld,%ld,%ld,%ld,%ld",
                              IsDlgButtonChecked(dialog, kActive) == BST_CHECKED ? 1L : 0L, static_cast<long>(v[0]),
                              static_cast<long>(v[1]), static_cast<long>(v[2]), static_cast<long>(v[3]),
                              static_cast<long>(v[4]));
  // A length equal to size is refused too, since the terminator needs a place. The defaults with
  // the receiver on give "1,2,4800,8,0,1", 14 characters, so size must be at least 15.
  if (n <= 0 || n >= size) return 0;
  for (int i = 0; i <= n; ++i) out[i] = static_cast<char16_t>(text[i]);
  return n;
}

INT_PTR GpsSettingsDlg_Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      full_screen(dialog);
      SetWindowLongW(dialog, GWL_USERDATA, reinterpret_cast<LONG_PTR>(make_bar(dialog, 124)));
      settings_shown = GpsSetting_Read();
      fill_controls(dialog, settings_shown);
      enable_controls(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case kActive: enable_controls(dialog); return TRUE;
        case kCheckGps: GpsStatusDlg_Open(dialog); return TRUE;
        case IDOK: {
          // An unchanged dialog returns 2, so pressing OK alone causes no write and no restart.
          if (!differs(dialog, settings_shown)) {
            EndDialog(dialog, 2);
            return TRUE;
          }
          char16_t text[64];
          if (GpsSettingsDlg_Format(dialog, text, 64) == 0 ||
              !Host_WriteRegString(HKEY_CURRENT_USER, kHostRegistryKey, u"GPSSetting", text)) {
            // Not stored: restarting would only bring the old settings back.
            Host_ShowMessage(dialog, u"GPS settings could not be saved.", u"Roventa");
            EndDialog(dialog, 2);
            return TRUE;
          }
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, 2); return TRUE;
        default: return TRUE;
      }
    case WM_CLOSE: EndDialog(dialog, 16); return TRUE;
    case WM_DESTROY: {
      HWND bar = reinterpret_cast<HWND>(GetWindowLongW(dialog, GWL_USERDATA));
      if (bar) DestroyWindow(bar);
      return FALSE;
    }
    default: return FALSE;
  }
}

int GpsSettingsDlg_Run(HWND owner) {
  const INT_PTR r = DialogBoxParamW(Host_State().instance, MAKEINTRESOURCEW(112), owner ? owner : Host_State().window,
                                    GpsSettingsDlg_Proc, 0);
  return static_cast<int>(r);
}

void GpsDialogs_Register() {
  // Static, because the host is given its address. The lambda only drops the int result to match
  // the expected function type.
  static const HostGpsDialogs dialogs{GpsSettingsDlg_Run, [](HWND owner) { GpsStatusDlg_Open(owner); }};
  Host_SetGpsDialogs(&dialogs);
}
