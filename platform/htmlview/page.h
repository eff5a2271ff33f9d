// One laid-out page of the HTML view: the engine's document over a container of our own that
// measures and draws with the platform's fonts, fills and pictures. The page knows its text
// runs (for selection), its links (for focus and taps), its anchors and its pictures.
#pragma once

#include <litehtml.h>

#ifndef LITEHTML_UTF8
#error "the engine's headers must be read as its library was built: with LITEHTML_UTF8"
#endif

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/gdi.h"

namespace platform::htmlview {

// A picture of the page, by its source as the page writes it.
struct Picture {
  HBITMAP bitmap = nullptr;  // null: an empty box
  bool owned = false;        // deleted with the page
  int width = 0, height = 0; // the size it is shown at (before shrinking)
};

// A piece of text as laid out, in page coordinates.
struct TextRun {
  RECT box{};
  std::u16string text;
  int link = -1;                          // index into links(), or -1
  const litehtml::element* block = nullptr;  // the block it flows in
};

struct Link {
  std::string target;  // href, UTF-8, as the page has it
  std::vector<RECT> boxes;  // its runs' boxes
};

struct PageSettings {
  int font_size = 12;          // the default size in pixels
  std::u16string face;         // the default face
  bool shrink = false;         // wide pictures scaled down to the view's width
  int view_height = 320;
};

class PageContainer;

class Page {
 public:
  // Parses the UTF-8 source; a source nested deeper than the view allows is cut where it
  // gets too deep.
  Page(const std::string& html, const PageSettings& settings, std::map<std::string, Picture>* pictures);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Lays the page out `width` pixels wide; the page's height.
  int layout(int width);
  int width() const { return width_; }
  int height() const { return height_; }

  // Draws the part of the page from `top` down into the DC's rectangle `area` (the page's
  // point (0, top) at area's top-left).
  void paint(HDC dc, int top, const RECT& area) const;

  // The sources of the page's pictures, in document order (one entry for each <img>).
  const std::vector<std::string>& picture_sources() const { return picture_sources_; }
  const std::vector<TextRun>& runs() const { return runs_; }
  const std::vector<Link>& links() const { return links_; }
  // The link under a page point.
  std::optional<int> link_at(int x, int y) const;
  // Where an element named (name=) or identified (id=) so begins.
  std::optional<int> anchor_top(const std::string& name) const;
  // The base address a <base href> names, when it does.
  const std::string& base_url() const;

 private:
  void collect();

  std::unique_ptr<PageContainer> container_;
  litehtml::context context_;
  litehtml::document::ptr document_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::string> picture_sources_;
  std::vector<TextRun> runs_;
  std::vector<Link> links_;
  struct Anchor {
    litehtml::element::ptr element;
    std::size_t next_run;  // the first text run after its start
  };
  std::map<std::string, Anchor> anchors_;  // by name= and id=
};

// The source cut before the first tag that would nest deeper than `max_depth`.
std::string bounded_source(const std::string& html, int max_depth);

// The source of a plain text shown as it is.
std::string plain_text_source(const std::string& utf8);

}  // namespace platform::htmlview
