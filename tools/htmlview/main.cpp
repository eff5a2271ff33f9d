// htmlview: the navigation client's HTML engine on a page file, for people and tests. It runs
// on the device named by DEVICE_ROOT (default ./device), as the other tools do.
//
//   htmlview layout PAGE --width W [--height H] [--scroll-bar] [--test-face]
//       lays the page out for a view of W x H (H 320 unless given) and prints the item stream,
//       the line index and the counters; --scroll-bar sets property bit 0 (a layout 14 pixels
//       narrower); --test-face lays out in the fixed test face (for this run only: the
//       device's profile is not changed).
//   htmlview render PAGE --width W [--height H] [--scroll-bar] [--test-face] [--first-line N]
//                   [--focus OFFSET] [--pen X,Y] --out OUT.png
//       lays the page out and paints it into a back buffer of W x H, showing the lines from
//       line N (0 unless given) with the focus on the item at OFFSET, and writes the buffer as
//       a PNG. The pictures that "src" (or the body's "background") names by a plain file name,
//       or as "file:///" and a plain file name, are read from the page's folder. --pen also
//       prints the item under the pen point ("hit @OFFSET KIND", or "hit none").
//   htmlview run PAGE --base URL [--width W --height H] [--test-face] [--keys LIST] [--out OUT.png]
//       makes a viewer object through the shell on a host window of its own (W x H, 240 x 320
//       unless given), gives it the page with URL as its base address, lets it fetch the
//       page's pictures, applies the keys, prints every notification as one line and writes
//       the back buffer as a PNG once loading is done and the keys are applied.
//   htmlview markup PAGE [--base URL] [--width W --height H] [--test-face] [--keys LIST] [--out OUT.png]
//       shows a page in the system's own markup through the markup viewer control (pictures
//       through the local-content proxy in front of the tool's web object), prints its soft
//       keys ("softkey KEY label="LABEL" action=ACTION", again whenever a key changes them)
//       and every link it notifies ("link ADDRESS", "submit ADDRESS method=M data=D"), one a
//       line, applies the keys and writes the back buffer as a PNG. On a launcher page it
//       prints after each key or tap the current menu, its selected item and the focus area
//       ("menu N "TITLE" item M "TITLE" focus menus|items"); a popup page opens in a popup 10
//       pixels inside the view, with a line for each opening step ("popup opening step K"),
//       and after each key the popup's state ("popup open", "popup closed").
//   htmlview --keys
//       lists the key names of --keys.
//   htmlview --help
//
// Exit code 0 on success; 2 with one line naming the problem for a page that cannot be read, an
// output that cannot be written, an unknown option or a bad number; nothing else is written
// then, and no partial picture is left.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "nav/draw/draw.h"
#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/html/html_dump.h"
#include "nav/html/html_image.h"
#include "nav/html/html_paint.h"
#include "nav/html/html_sizes.h"
#include "nav/html/html_view.h"
#include "nav/services/controls.h"
#include "nav/web/web.h"
#include "nav/shell/shell.h"
#include "tools/htmlview/keys.h"
#include "tools/htmlview/markup.h"
#include "tools/htmlview/run.h"
#include "tools/htmlview/view_host.h"
#include "platform/device/device.h"
#include "platform/gdi/png.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage:\n"
    "  htmlview layout PAGE --width W [--height H] [--scroll-bar] [--test-face]\n"
    "      lay PAGE out for a view of W x H pixels (H 320 unless given) and print the item\n"
    "      stream, the line index and the counters\n"
    "  htmlview render PAGE --width W [--height H] [--scroll-bar] [--test-face] [--first-line N]\n"
    "                  [--focus OFFSET] [--pen X,Y] --out OUT.png\n"
    "      lay PAGE out, paint it from line N with the focus on the item at OFFSET and write the\n"
    "      back buffer as a PNG; pictures named by a plain file name are read beside the page;\n"
    "      --pen prints the item under the pen point\n"
    "  htmlview run PAGE --base URL [--width W --height H] [--test-face] [--keys LIST] [--out OUT.png]\n"
    "      show PAGE in a viewer object with its pictures fetched from URL's server, apply the\n"
    "      keys (a comma-separated list of the names htmlview --keys prints), print every\n"
    "      notification and write the back buffer as a PNG when loading is done\n"
    "  htmlview markup PAGE [--base URL] [--width W --height H] [--test-face] [--keys LIST] [--out OUT.png]\n"
    "      show PAGE through the markup viewer control, print its soft keys and every link it\n"
    "      notifies, apply the keys and write the back buffer as a PNG; on a launcher page print\n"
    "      the menu, item and focus after each key, on a popup page the popup's state\n"
    "  htmlview --keys\n"
    "  htmlview --help\n";

using htmlview::fail;

struct Options {
  std::string page;
  int width = 0;
  int height = 320;
  bool scroll_bar = false;
  bool test_face = false;
  // render only
  int first_line = 0;
  std::optional<int> focus;
  std::optional<std::pair<int, int>> pen;
  std::string out;
};

using htmlview::whole_number;

// "X,Y", each a whole number of the view rectangle's range.
std::optional<std::pair<int, int>> point(const std::string& text) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const auto x = whole_number(text.substr(0, comma).c_str(), -32768, 32767);
  const auto y = whole_number(text.substr(comma + 1).c_str(), -32768, 32767);
  if (!x || !y) return std::nullopt;
  return std::make_pair(*x, *y);
}

// Parses the options of `layout` (render = false) or `render`; an empty string on success,
// else the problem.
std::string parse(int argc, char** argv, bool render, Options& o) {
  bool width_given = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool valued = a == "--width" || a == "--height" ||
                        (render && (a == "--first-line" || a == "--focus" || a == "--pen" || a == "--out"));
    if (valued && i + 1 >= argc) return a + " needs a value";
    if (a == "--width" || a == "--height") {
      const auto v = whole_number(argv[++i], 1, 32767);
      if (!v) return std::string("bad ") + (a == "--width" ? "width" : "height") + " '" + argv[i] + "' (1 to 32767)";
      (a == "--width" ? o.width : o.height) = *v;
      width_given = width_given || a == "--width";
    } else if (valued && a == "--first-line") {
      const auto v = whole_number(argv[++i], 0, HTML_MAX_LINES - 1);
      if (!v) return std::string("bad first line '") + argv[i] + "' (0 to 254)";
      o.first_line = *v;
    } else if (valued && a == "--focus") {
      const auto v = whole_number(argv[++i], 0, HTML_STREAM_SIZE - 1);
      if (!v) return std::string("bad focus offset '") + argv[i] + "'";
      o.focus = *v;
    } else if (valued && a == "--pen") {
      o.pen = point(argv[++i]);
      if (!o.pen) return std::string("bad pen point '") + argv[i] + "' (X,Y)";
    } else if (valued && a == "--out") {
      o.out = argv[++i];
    } else if (a == "--scroll-bar") {
      o.scroll_bar = true;
    } else if (a == "--test-face") {
      o.test_face = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option '" + a + "'";
    } else if (o.page.empty()) {
      o.page = a;
    } else {
      return "unexpected argument '" + a + "'";
    }
  }
  const char* command = render ? "render" : "layout";
  if (o.page.empty()) return std::string(command) + " needs a PAGE";
  if (!width_given) return std::string(command) + " needs --width";
  if (render && o.out.empty()) return "render needs --out";
  return {};
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The environment with the shell and the drawing parts, for a screen of width x height.
class Environment {
 public:
  Environment(int width, int height) {
    Shell_Register();
    Draw_Register();
    Controls_Register();
    Web_Register();
    EnvSettings s{};
    s.screen_width = width;
    s.screen_height = height;
    env_ = Env_Create(&s);
    if (!env_ || !env_->shell || !env_->display) return;
    void* graphics = nullptr;
    IShell_CreateInstance(env_->shell, CLSID_GRAPHICS, &graphics);
    graphics_ = static_cast<IGraphics*>(graphics);
  }
  ~Environment() {
    Nav_ReleaseAndClear(graphics_);
    Env_Destroy(env_);
  }
  bool ready() const { return env_ && env_->shell && env_->display && graphics_; }
  IShell* shell() const { return env_->shell; }
  IDisplay* display() const { return env_->display; }
  IGraphics* graphics() const { return graphics_; }

 private:
  EnvContext* env_ = nullptr;
  IGraphics* graphics_ = nullptr;
};

// A view record laid out for the options' page, on its own environment.
class LaidOutPage {
 public:
  // An empty string on success, else the problem.
  std::string open(const Options& o, std::string& page) {
    if (!read_file(o.page, page)) return "cannot read the page '" + o.page + "'";
    auto device = platform::current_device();
    if (!device) return "cannot open the device";
    if (o.test_face) device->override_setting("fonts", "default_face", "TestFixed");
    env_.emplace(o.width, o.height);
    if (!env_->ready()) return "cannot make the environment";
    if (HtmlView_NewLayoutView(env_->shell(), env_->display(), env_->graphics(), &view_) != NAV_SUCCESS)
      return "cannot make a view record";
    view_->properties = o.scroll_bar ? 1 : 0;
    if (!HtmlView_LoadPage(view_, page.data(), static_cast<int>(page.size()))) return "cannot keep a copy of the page";
    HtmlView_LayOut(view_, o.width, o.height);
    return {};
  }
  ~LaidOutPage() {
    HtmlView_FreeLayoutView(view_);
    env_.reset();
  }
  HtmlView* view() const { return view_; }
  IDisplay* display() const { return env_->display(); }

 private:
  std::optional<Environment> env_;
  HtmlView* view_ = nullptr;
};

int layout(int argc, char** argv) {
  Options o;
  if (const std::string problem = parse(argc, argv, false, o); !problem.empty()) return fail(problem);
  std::string text;
  LaidOutPage page;
  if (const std::string problem = page.open(o, text); !problem.empty()) return fail(problem);
  std::fputs(HtmlDump_View(page.view()).c_str(), stdout);
  return 0;
}

// The file in `folder` that an address names: a plain file name, or "file:///" and one.
std::optional<fs::path> beside(const fs::path& folder, std::string address) {
  if (address.rfind("file:///", 0) == 0) address.erase(0, 8);
  if (address.empty() || address == "." || address == ".." || address.find_first_of("/\\:") != std::string::npos)
    return std::nullopt;
  return folder / address;
}

// The picture of the file an address names, or null when there is no such file or it holds no
// picture; `found` tells which.
IImage* picture_beside(IShell* shell, const fs::path& folder, const std::string& address, bool& found) {
  found = false;
  const auto path = beside(folder, address);
  std::string bytes;
  if (!path || !fs::is_regular_file(*path) || !read_file(*path, bytes)) return nullptr;
  found = true;
  IImage* image = HtmlView_ImageFromBytes(shell, bytes.data(), static_cast<int>(bytes.size()));
  NavImageInfo info{};
  if (image) IImage_GetInfo(image, &info);
  if (image && (info.width == 0 || info.height == 0)) Nav_ReleaseAndClear(image);
  return image;
}

// In place of the viewer's image pass: the page background and every image, table and cell
// picture that lies beside the page. A file that holds no picture marks its slot failed; a
// missing file leaves the item without a picture.
void load_pictures(HtmlView* view, const fs::path& folder) {
  if (view->background_address) {
    bool found = false;
    view->background_image = picture_beside(view->shell, folder, view->background_address, found);
  }
  HtmlImage_ResetTable(view, view->image_count);
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o)) {
    const int slot = HtmlImage_SlotOf(view, o);
    const int source = HtmlImage_SourceOf(view, o);
    if (slot < 0 || slot == HTML_NO_SLOT) continue;
    if (HtmlImage_Has(view, slot)) {
      HtmlPaint_GrowLineForImage(view, o);
      continue;
    }
    if (source < 0) continue;
    char address[1024];
    HtmlDoc_ReadString(view->stream, source, view->stream_length, address, sizeof address);
    bool found = false;
    IImage* image = picture_beside(view->shell, folder, address, found);
    if (image) {
      if (!HtmlImage_Attach(view, image, o)) IImage_Release(image);
    } else if (found) {
      HtmlImage_MarkFailed(view, slot);
    }
  }
}

// Whether an item of the stream starts at `offset`.
bool item_starts_at(const HtmlView* view, int offset) {
  for (int o = 0; o < view->stream_length; o = HtmlDoc_Next(view, o))
    if (o == offset) return true;
  return false;
}

int render(int argc, char** argv) {
  Options o;
  if (const std::string problem = parse(argc, argv, true, o); !problem.empty()) return fail(problem);
  std::string text;
  LaidOutPage page;
  if (const std::string problem = page.open(o, text); !problem.empty()) return fail(problem);
  HtmlView* view = page.view();
  load_pictures(view, fs::path(o.page).parent_path());
  // A picture without a height that arrived changes the line breaks: lay the page out again
  // with the pictures in place, as the viewer does after its image pass.
  if (view->image_without_height) {
    view->image_without_height = 0;
    HtmlView_LayOut(view, o.width, o.height);
  }
  if (o.first_line >= std::max(view->line_count, 1))
    return fail("no line " + std::to_string(o.first_line) + " (the page has " + std::to_string(view->line_count) + ")");
  view->first_line = o.first_line;
  view->scroll_offset = 0;
  view->end_line = HtmlPaint_PageEnd(view, view->first_line, o.height);
  if (o.focus) {
    if (!item_starts_at(view, *o.focus)) return fail("no item at offset " + std::to_string(*o.focus));
    view->focus = *o.focus;
  }
  const int hit = o.pen ? HtmlPaint_Paint(view, o.pen->first, o.pen->second) : HtmlPaint_Paint(view, HTML_NO_PEN, HTML_NO_PEN);

  IBitmap* buffer = IDisplay_GetDestination(page.display());
  const auto written = buffer ? platform::write_png(Bitmap_Record(buffer)->colour, o.out)
                              : platform::Result<void>(platform::Error{ERROR_INVALID_HANDLE});
  Nav_ReleaseAndClear(buffer);
  if (!written) return fail("cannot write '" + o.out + "'");
  if (o.pen) {
    if (hit >= 0)
      std::printf("hit @%d %s\n", hit, HtmlDump_KindName(view->stream, hit));
    else
      std::printf("hit none\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--keys") == 0) {
    std::fputs(htmlview::key_names().c_str(), stdout);
    return 0;
  }
  if (argc < 2) return fail("no command (htmlview --help lists them)");
  if (std::strcmp(argv[1], "run") == 0) return htmlview::run(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "markup") == 0) return htmlview::markup(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "layout") == 0) return layout(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "render") == 0) return render(argc - 2, argv + 2);
  return fail(std::string("unknown command '") + argv[1] + "' (htmlview --help lists them)");
}
