// The applet's 23 settings bytes in "mviewer.cnf", their defaults and the normal font they
// choose. A save writes the new bytes beside the file and puts them in its place by one
// replacing move, so a failed or cut save leaves the old file whole.
#include <cstring>
#include <string>

#include "nav/applet/core/core.h"
#include "nav/applet/core/external.h"
#include "nav/draw/draw.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/services/files.h"
#include "nav/shell/shell.h"

namespace {

// Fills the applet's settings from a file or from defaults, writes them back, and swaps the
// display's normal font to match the font byte. The settings must be in place before
// Applet_InitFonts, which reads that byte and creates the standard font that Settings_ApplyFont
// later selects. SetFont hands back the font it replaces; those are kept in savedNormalFont and
// savedBoldFont until Applet_ReleaseFonts puts them back.
constexpr int kFontByte = 8;
constexpr int kVibrationByte = 4;
constexpr int kLargeFontHeight = 13;  // a standard font taller than this is the default

// The table of defaults; the font byte is decided at run time.
constexpr std::uint8_t kDefaults[APP_SETTINGS_SIZE] = {1, 1, 1, 2, 1, 1, 1, 1, 0, 1, 0, 1,
                                                        1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1};

const IFileMgrOps* mgr_ops(IFileMgr* m) { return NavOps<IFileMgrOps>(m); }
const IFileOps* file_ops(IFile* f) { return NavOps<IFileOps>(f); }

IFileMgr* new_file_mgr(IShell* shell) {
  void* out = nullptr;
  if (!shell || IShell_CreateInstance(shell, CLSID_FILEMGR, &out) != NAV_SUCCESS) return nullptr;
  return static_cast<IFileMgr*>(out);
}

IFont* new_std_font(IShell* shell) {
  void* out = nullptr;
  if (!shell || IShell_CreateInstance(shell, CLSID_FONT_STD, &out) != NAV_SUCCESS) return nullptr;
  return static_cast<IFont*>(out);
}

// Sets the bytes but leaves the display's fonts alone; Settings_SetDefaults adds that step,
// Settings_LoadFile does not.
void set_defaults_without_font_step(MViewerApp* app) {
  std::memcpy(app->settings, kDefaults, sizeof kDefaults);
  app->settings[kFontByte] = static_cast<std::uint8_t>(Settings_IsLargeFontDefault(app));
}

// Writes the 23 bytes to `temporary` (created or truncated); false on any failure.
bool write_settings(IFileMgr* mgr, const char* temporary, const std::uint8_t* bytes) {
  IFile* file = mgr_ops(mgr)->OpenFile(mgr, temporary, FILEMODE_WRITE);
  if (!file) return false;
  std::uint32_t done = 0;
  // One Write may take fewer bytes than asked, so the rest is offered again: after 10 of 23, the
  // next call starts at byte 10 with 13 left.
  while (done < APP_SETTINGS_SIZE) {
    const std::int32_t n = file_ops(file)->Write(file, bytes + done, APP_SETTINGS_SIZE - done);
    if (n <= 0) break;  // a full card or a failing device
    done += static_cast<std::uint32_t>(n);
  }
  // Released before the answer is given, so that Settings_SaveFile moves a file that is no longer
  // held here.
  Nav_ReleaseAndClear(file);
  return done == APP_SETTINGS_SIZE;
}

}  // namespace

// Answers 0 when the file was read and 1 when the defaults were used. A file of any size but 23
// bytes counts as unreadable.
int Settings_LoadFile(MViewerApp* app, const char* name) {
  if (!app) return 1;
  bool read = false;
  if (IFileMgr* mgr = new_file_mgr(app->shell)) {
    if (IFile* file = mgr_ops(mgr)->OpenFile(mgr, name, FILEMODE_READ)) {
      FileInfo info{};
      // Read into a local array first, so a read that breaks off leaves no mixture of old and new
      // settings.
      std::uint8_t bytes[APP_SETTINGS_SIZE];
      if (file_ops(file)->GetInfo(file, &info) == NAV_SUCCESS && info.size == APP_SETTINGS_SIZE) {
        std::uint32_t done = 0;
        while (done < APP_SETTINGS_SIZE) {
          const std::int32_t n = file_ops(file)->Read(file, bytes + done, APP_SETTINGS_SIZE - done);
          if (n <= 0) break;
          done += static_cast<std::uint32_t>(n);
        }
        if (done == APP_SETTINGS_SIZE) {
          std::memcpy(app->settings, bytes, sizeof bytes);
          read = true;
        }
      }
      Nav_ReleaseAndClear(file);
    }
    Nav_ReleaseAndClear(mgr);
  }
  if (read) return 0;
  set_defaults_without_font_step(app);
  return 1;
}

int Settings_SaveFile(MViewerApp* app, const char* name) {
  if (!app || !name) return 1;
  IFileMgr* mgr = new_file_mgr(app->shell);
  if (!mgr) return 1;
  const std::string temporary = std::string(name) + ".new";
  bool ok = write_settings(mgr, temporary.c_str(), app->settings);
  if (ok) {
    // The steps run in order and the first failure ends them, so the replacing move happens only
    // after a complete write and with both paths known.
    char from[260], to[260];
    ok = FileMgr_FullPath(temporary.c_str(), from) && FileMgr_FullPath(name, to) && File_Replace(from, to) == 0;
  }
  if (!ok) mgr_ops(mgr)->Remove(mgr, temporary.c_str());  // the old file stays as it was
  Nav_ReleaseAndClear(mgr);
  return ok ? 0 : 1;
}

int Settings_SetDefaults(MViewerApp* app) {
  const std::uint8_t font = app->settings[kFontByte];
  set_defaults_without_font_step(app);
  // The font step rebuilds the web chain and the popup, so it is skipped when the font byte is
  // unchanged. If it fails the answer is 0, but the defaults stay in memory. Nothing is written to
  // the file here.
  if (app->settings[kFontByte] != font && !Settings_ApplyFont(app)) return 0;
  return 1;
}

// Measures the standard font by selecting it for a moment: a height of 14 answers 1, 13 answers 0.
// The previous font goes back before the measured one is released, so the display is not left with
// a released font.
int Settings_IsLargeFontDefault(MViewerApp* app) {
  if (!app || !app->display) return 0;
  IFont* font = new_std_font(app->shell);
  if (!font) return 0;
  IFont* previous = IDisplay_SetFont(app->display, NAV_FONT_NORMAL, font);
  const int height = Util_GetFontHeight(app->display);
  IDisplay_SetFont(app->display, NAV_FONT_NORMAL, previous);
  Nav_ReleaseAndClear(font);
  return height > kLargeFontHeight ? 1 : 0;
}

int Settings_ApplyFont(MViewerApp* app) {
  if (app->settings[kFontByte] == 1 && app->stdFont) {
    IFont* previous = IDisplay_SetFont(app->display, NAV_FONT_NORMAL, app->stdFont);
    // If the standard font was already selected, SetFont returns that same font; saving it would
    // lose the original one.
    if (previous != app->stdFont) app->savedNormalFont = previous;
  } else if (app->settings[kFontByte] == 0 && app->savedNormalFont) {
    IDisplay_SetFont(app->display, NAV_FONT_NORMAL, app->savedNormalFont);
  }
  Applet_ReleaseWebChain(app);
  const int chain = Applet_CreateWebChain(app);
  Popup_Release(app);
  // The popup is created even if the web chain failed; the answer is 1 only if both succeeded.
  const int popup = Popup_Create(app);
  return chain && popup ? 1 : 0;
}

// Value 1 means on at all times, 2 only while Guide_IsRouteLineEnd holds, and other values mean
// off.
int Settings_IsVibrationOn(MViewerApp* app) {
  const std::uint8_t v = app->settings[kVibrationByte];
  if (v == 1) return 1;
  return v == 2 && Guide_IsRouteLineEnd(app) ? 1 : 0;
}

void Applet_InitFonts(MViewerApp* app) {
  IDisplay* d = app->display;
  if (!d) return;
  // Setting a null font is a way to read the current one, which the next line puts back. It then
  // serves as the bold font as well.
  IFont* normal = IDisplay_SetFont(d, NAV_FONT_NORMAL, nullptr);
  IDisplay_SetFont(d, NAV_FONT_NORMAL, normal);
  app->savedBoldFont = IDisplay_SetFont(d, NAV_FONT_BOLD, normal);
  app->stdFont = new_std_font(app->shell);
  if (app->stdFont && app->settings[kFontByte] == 1)
    app->savedNormalFont = IDisplay_SetFont(d, NAV_FONT_NORMAL, app->stdFont);
}

void Applet_ReleaseFonts(MViewerApp* app) {
  IDisplay* d = app->display;
  if (!d) return;
  // The display must get its own font back before the standard font is released. With font byte 0
  // Settings_ApplyFont has already done so.
  if (app->stdFont) {
    if (app->savedNormalFont && app->settings[kFontByte] == 1) IDisplay_SetFont(d, NAV_FONT_NORMAL, app->savedNormalFont);
    Nav_ReleaseAndClear(app->stdFont);
  }
  app->savedNormalFont = nullptr;
  IDisplay_SetFont(d, NAV_FONT_BOLD, app->savedBoldFont);
  app->savedBoldFont = nullptr;
}
