// The settings page, the font-size and start-message pages, and the query they submit.
#include <cstdarg>
#include <cstring>
#include <string>

#include "nav/applet/core/links.h"
#include "nav/applet/res.h"
#include "nav/env/helpers.h"
#include "nav/html/html_viewer.h"

namespace {

// Builds the settings pages as HTML from resource strings and applies the query they send back.
// The builders collect text in a PageText, and show puts it into the page buffer and the viewer
// and records the previous screen. Settings_ApplyQuery later reads that record to tell whether the
// user came from the map, stores the values in the applet's settings, saves them and then leaves
// the page.
enum : std::uint32_t {
  RES_STR_SETTINGS_TITLE = 8,
  RES_STR_PAGE_HEAD = 5000,
  RES_STR_PAGE_FOOT = 5001,
  RES_STR_ROW_LINK = 5004,
  RES_STR_ROW_HEAD = 5005,
  RES_STR_SUBMIT = 5006,
  RES_STR_STARTMSG_ON = 5010,
  RES_STR_STARTMSG_OFF = 5012,
  RES_STR_VIBLAT_ON = 5050,
  RES_STR_VIBLAT_OFF = 5052,
  RES_STR_ROUTEUP_ON = 5080,
  RES_STR_ROUTEUP_OFF = 5082,
  RES_STR_FONT_SMALL = 5090,
  RES_STR_FONT_MEDIUM = 5092,
  RES_STR_TABLE = 5200,
  RES_STR_ROW_LEFT = 5201,
  RES_STR_ROW_CENTRE = 5202,
  RES_STR_CELL_END = 5203,
  RES_STR_FONT_COLOUR = 5204,
  RES_STR_SEPARATOR = 5210,
  RES_STR_TITLE_STARTMSG = 6001,
  RES_STR_TITLE_FONT = 6005,
};

constexpr int kResRoom = 4096;  // bytes of one resource string

// Settings bytes and the keys of the query.
enum : int { SET_FONT = 8, SET_NAVIMODE = 12, SET_ROUTEUP = 17 };
// A key whose value is simply stored. "routeup", "font" and "navimode" are not in the table
// because a change to them needs further work in Settings_ApplyQuery.
struct PlainKey {
  const char* key;
  int index;
};
constexpr PlainKey kPlainKeys[] = {{"startmsg", 0}, {"gpsmode", 2}, {"voice", 3},  {"viblat", 4},
                                   {"track", 5},    {"textg", 6},   {"revise", 7}};

// One argument of a resource string's placeholders.
struct Arg {
  const char* text;  // null for a number
  long number;
};

// A page assembled from resource strings; a missing string or one whose placeholders are not
// the expected ones fails the whole page.
class PageText {
 public:
  // Failure is sticky: once it is set, res adds nothing more, so the builders can make all their
  // calls and leave the test to show.
  explicit PageText(MViewerApp* app) : app_(app) {}

  // Resource `id` with its placeholders, in order, replaced by `args`: "%s" takes a text, "%d",
  // "%ld" and "%.2X" a number, "%%" is a percent sign.
  void res(std::uint32_t id, std::initializer_list<Arg> args = {}) {
    if (failed_) return;
    char format[kResRoom];
    if (Res_LoadString(app_->shell, id, format, sizeof format) <= 0) {
      failed_ = true;
      return;
    }
    const Arg* next = args.begin();
    // The placeholders are read by hand, and the resource string is never used as a print format
    // itself, so a wrong string fails the page instead of reading arguments that are not there.
    for (const char* p = format; *p; ++p) {
      if (*p != '%') {
        text_ += *p;
        continue;
      }
      char conversion[8];
      std::size_t n = 0;
      const char* q = p + 1;
      while (*q && std::strchr(".0123456789l", *q) && n < sizeof conversion - 2) conversion[n++] = *q++;
      if (*q == '%' && n == 0) {
        text_ += '%';
        p = q;
        continue;
      }
      const char letter = *q;
      conversion[n] = '\0';
      const bool text_arg = letter == 's' && n == 0;
      const bool number_arg = (letter == 'd' && (n == 0 || std::strcmp(conversion, "l") == 0)) ||
                              (letter == 'X' && std::strcmp(conversion, ".2") == 0);
      // The kind of placeholder must match the kind of argument: "%s" with a number fails, and so
      // does "%d" with a text. A "%" at the end of the string fails here as well, since its letter
      // is the terminator.
      if (next == args.end() || (!text_arg && !number_arg) || text_arg != (next->text != nullptr)) {
        failed_ = true;
        return;
      }
      char number[24];
      if (text_arg)
        text_ += next->text;
      else {
        // The argument is a long, so "%d" and "%ld" are both printed as long. "%.2X" pads to two
        // digits: 5 gives "05" and 255 gives "FF".
        Helper_snprintf(number, sizeof number, letter == 'X' ? "%.2lX" : "%ld", next->number);
        text_ += number;
      }
      ++next;
      p = q;
    }
    // Arguments left over are an error too, so string and call must agree exactly.
    if (next != args.end()) failed_ = true;
  }
  void raw(const std::string& text) { text_ += text; }
  // The text of resource `id` as it stands.
  std::string string_of(std::uint32_t id) {
    char text[kResRoom];
    // An empty string counts as missing. After any earlier failure the result is empty as well, so
    // callers can go on using it.
    if (Res_LoadString(app_->shell, id, text, sizeof text) <= 0) failed_ = true;
    return failed_ ? std::string() : std::string(text);
  }
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }
  std::string& text() { return text_; }

 private:
  MViewerApp* app_;
  std::string text_;
  bool failed_ = false;
};

// The page into the page buffer and the viewer over the whole screen, in `mode`.
void show(MViewerApp* app, PageText& page, int mode, int prev_mode) {
  // A text as long as the buffer is refused, because at least one zero byte must remain: SetData
  // gets -1 for the length and relies on the terminator. On failure the screen mode is not changed
  // here.
  if (page.failed() || page.text().size() >= APP_PAGE_BUFFER_SIZE) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return;
  }
  std::memset(app->pageBuffer, 0, APP_PAGE_BUFFER_SIZE);
  std::memcpy(app->pageBuffer, page.text().data(), page.text().size());
  if (app->viewer) IHtmlViewer3_SetOption(app->viewer, HTMLOPT_BASE_ADDRESS, 0);
  Applet_FitViewerToScreen(app);
  if (app->viewer) IHtmlViewer3_SetData(app->viewer, app->pageBuffer, -1);
  app->builtinPageId = 0;
  app->screenMode = static_cast<std::uint8_t>(mode);
  app->prevScreenMode = static_cast<std::uint8_t>(prev_mode);
}

}  // namespace

// One loop builds two parts: the list of links goes into `page`, the block with the choices of
// each row into `second`, which is appended once the list is closed. Link and block carry the same
// row number.
void Settings_BuildPage(MViewerApp* app, int prev_mode) {
  PageText page(app);
  struct Row {
    long index;
    std::uint32_t title, value;
  };
  // Any value but 0 shows as on, so a vibration byte of 2 does too.
  const Row rows[] = {
      {1, 6002, app->settings[4] ? RES_STR_VIBLAT_ON : RES_STR_VIBLAT_OFF},
      {2, 6003, app->settings[SET_ROUTEUP] ? RES_STR_ROUTEUP_ON : RES_STR_ROUTEUP_OFF},
  };
  const std::string title = page.string_of(RES_STR_SETTINGS_TITLE);
  page.res(RES_STR_PAGE_HEAD, {{title.c_str(), 0}});
  PageText second(app);
  int n = 0;
  for (const Row& row : rows) {
    ++n;
    char label[kResRoom + 8];
    // Gives "1." and the title for the first row. The 8 extra bytes leave room for the number
    // beside a title of full length.
    Helper_snprintf(label, sizeof label, "%d.%s", n % 10, page.string_of(row.title).c_str());
    if (n == 1) {
      page.res(RES_STR_TABLE, {{nullptr, 255}, {nullptr, 255}, {nullptr, 225}});
      page.res(RES_STR_ROW_LEFT);
    }
    page.res(RES_STR_ROW_LINK, {{nullptr, row.index}, {nullptr, n % 10}, {label, 0}});
    if (n > 1) second.res(RES_STR_SEPARATOR);
    second.res(RES_STR_ROW_HEAD, {{nullptr, row.index}, {label, 0}});
    // The casts give all the elements one type; a braced list that mixes enum values and a
    // uint32_t would not compile here.
    for (std::uint32_t id : {std::uint32_t{RES_STR_CELL_END}, std::uint32_t{RES_STR_ROW_LEFT}, row.value,
                             std::uint32_t{RES_STR_CELL_END}, std::uint32_t{RES_STR_ROW_CENTRE},
                             std::uint32_t{RES_STR_SUBMIT}, std::uint32_t{RES_STR_CELL_END}})
      second.res(id);
    second.raw("</table>");
  }
  page.res(RES_STR_CELL_END);
  page.raw("</table><br>");
  page.raw(second.text());
  page.res(RES_STR_PAGE_FOOT);
  // The second part keeps its own failure flag, and appending its text does not carry that over;
  // without this line an incomplete page would be shown.
  if (second.failed()) page.fail();
  show(app, page, MODE_SETTINGS, prev_mode);
}

// Three tables follow one another: the title, the choice and the submit button. A kind other than
// the font choice gives the start-message page.
void Settings_BuildChoicePage(MViewerApp* app, int kind, int prev_mode) {
  const bool font = kind == MODE_FONT_CHOICE;
  PageText page(app);
  const std::string title = page.string_of(font ? RES_STR_TITLE_FONT : RES_STR_TITLE_STARTMSG);
  page.res(RES_STR_PAGE_HEAD, {{title.c_str(), 0}});
  page.res(RES_STR_TABLE, {{nullptr, 0x99}, {nullptr, 0x66}, {nullptr, 0xFF}});
  page.res(RES_STR_ROW_LEFT);
  page.res(RES_STR_FONT_COLOUR, {{nullptr, 0xFF}, {nullptr, 0xFF}, {nullptr, 0xFF}});
  // Added raw, so a "%" in the title is not taken for a placeholder.
  page.raw("- " + title + "</font></td></tr></table>");
  page.res(RES_STR_TABLE, {{nullptr, 0xFF}, {nullptr, 0xFF}, {nullptr, 0xFF}});
  page.res(RES_STR_ROW_LEFT);
  if (font)
    page.res(app->settings[SET_FONT] == 1 ? RES_STR_FONT_SMALL : RES_STR_FONT_MEDIUM);
  else
    page.res(app->settings[0] == 1 ? RES_STR_STARTMSG_ON : RES_STR_STARTMSG_OFF);
  page.res(RES_STR_CELL_END);
  page.raw("</table>");
  page.res(RES_STR_TABLE, {{nullptr, 0xFF}, {nullptr, 0xFF}, {nullptr, 0xFF}});
  page.res(RES_STR_ROW_CENTRE);
  page.res(RES_STR_SUBMIT);
  page.res(RES_STR_CELL_END);
  page.raw("</table>");
  page.res(RES_STR_PAGE_FOOT);
  show(app, page, font ? MODE_FONT_CHOICE : MODE_STARTMSG_CHOICE, prev_mode);
}

// Works through the fields in order and changes the settings in memory as it goes. The moves
// between screens are only noted in the two flags and carried out after the file has been saved.
void Settings_ApplyQuery(MViewerApp* app, const char* query) {
  if (!query) return;
  bool routeup_changed = false;
  bool back_to_map = false;
  const bool from_map = app->prevScreenMode == MODE_MAP;
  char field[APP_START_ARGUMENT_SIZE];
  for (int n = 1; Util_GetField(query, n, '&', field, sizeof field, 0); ++n) {
    char* equals = std::strchr(field, '=');
    // A field without "=" gets an empty text, which is read as 0. The value is cut to a byte, so
    // "257" is stored as 1.
    const char* value_text = equals ? equals + 1 : "";
    if (equals) *equals = '\0';
    if (std::strlen(field) > 255) continue;  // no key is that long
    const auto value = static_cast<std::uint8_t>(Helper_atoi(value_text));
    // A `continue` inside the inner loop would not reach the outer one, hence this flag.
    bool plain = false;
    for (const PlainKey& k : kPlainKeys)
      if (std::strcmp(field, k.key) == 0) {
        app->settings[k.index] = value;
        plain = true;
      }
    if (plain) continue;
    if (std::strcmp(field, "routeup") == 0) {
      // Compared before the byte is overwritten; a change matters for the display only if the page
      // was opened from the map.
      if (value != app->settings[SET_ROUTEUP] && from_map) routeup_changed = true;
      app->settings[SET_ROUTEUP] = value;
    } else if (std::strcmp(field, "font") == 0) {
      const bool changed = value != app->settings[SET_FONT];
      app->settings[SET_FONT] = value;
      // Fields after this one are no longer read, while those before it keep their new values in
      // memory.
      if (changed && !Settings_ApplyFont(app)) return;  // nothing is saved
    } else if (std::strcmp(field, "navimode") == 0) {
      if (value != app->settings[SET_NAVIMODE]) {
        app->settings[SET_NAVIMODE] = value;
        // The old mode must be read before SetNaviMode replaces it: the map is shown again when
        // the mode becomes 1 from another value.
        if (NaviSkin_GetNaviMode(app) != 1 && value == 1 && from_map) back_to_map = true;
        NaviSkin_SetNaviMode(app, value);
      }
    }
  }
  // If saving fails, the new values stay in memory and the page is not left.
  if (Settings_SaveFile(app, APP_SETTINGS_FILE) != 0) {
    Applet_ShowErrorText(app, APPERR_FILE_ACCESS);
    return;
  }
  std::int32_t longitude = 0, latitude = 0, spot = 0, angle = 0;
  if (back_to_map) {
    if (app->map && app->map->viewer) IMViewer_SetDrawFlags(app->map->viewer, 0x100);
    app->screenMode = MODE_MAP;
    spot = MapScreen_FindNearestSpot(app);
    // The middle of the view as last stored, for instance by on_navigation_success when the map
    // was not following.
    longitude = app->mapCentreX;
    latitude = app->mapCentreY;
    angle = 0;
  }
  // Runs after the block above so that, when both changes apply, it receives the map values set
  // there; otherwise it starts from zeros. It gets all four by address, and ShowAt uses what it
  // leaves in them.
  if (routeup_changed) MapScreen_ApplyRouteUp(app, &longitude, &latitude, &spot, &angle);
  if (back_to_map || routeup_changed)
    MapScreen_ShowAt(app->map, longitude, latitude, spot, angle);
  else
    Applet_ReturnToPreviousScreen(app);
}
