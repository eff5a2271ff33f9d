// The shell's text size, the one its own windows and the today screen's rows use: the system
// font of the device.
#include "platform/api/hresult.h"
#include "platform/api/muldiv.h"
#include "platform/api/shell_ui.h"
#include "platform/gdi/font_objects.h"

HRESULT SHGetUIMetrics(SHUIMETRIC metric, PVOID buffer, DWORD size, DWORD* required) {
  DWORD value = 0;
  const LOGFONTW font = platform::gdi::system_logfont();
  const int pixels = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
  switch (metric) {
    case SHUIM_FONTSIZE_POINT: value = static_cast<DWORD>(MulDiv(pixels, 72, platform::gdi::device_dpi())); break;
    case SHUIM_FONTSIZE_PIXEL: value = static_cast<DWORD>(pixels); break;
    case SHUIM_FONTSIZE_PERCENTAGE: value = 100; break;
    default: return E_INVALIDARG;
  }
  if (required) *required = sizeof(DWORD);
  if (!buffer) return S_OK;
  if (size < sizeof(DWORD)) return E_INVALIDARG;
  *static_cast<DWORD*>(buffer) = value;
  return S_OK;
}
