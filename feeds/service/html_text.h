// HTML of article descriptions: a tolerant tag tree that keeps every piece of text so that it
// can be written back after attribute values changed, a search for tags, a converter to one
// line of plain text, and blanks inserted into long unbroken runs so that a view can wrap them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "feeds/zr/zr_array.h"

// A piece of text: with capacity 0 it refers to characters owned elsewhere (the parsed
// source); with capacity n > 0 it owns room for n characters and a terminator behind itself.
struct HtmlTextRef {
  std::int32_t capacity;
  std::int32_t length;
  const char16_t* text;

  std::u16string_view view() const { return std::u16string_view(text, static_cast<std::size_t>(length)); }
};

// Returns the record for the new text. `length` -1 takes the text's own length; a length below
// 1 frees the record and returns null. `capacity` 0 makes a referring record, -1 a copying one
// as large as the text; an existing record is reused when its room suffices.
HtmlTextRef* SetTextRef(HtmlTextRef* record, const char16_t* text, int length, int capacity);
void FreeTextRef(HtmlTextRef* record);

struct HtmlTextRefDeleter {
  void operator()(HtmlTextRef* record) const { FreeTextRef(record); }
};
using HtmlTextPtr = std::unique_ptr<HtmlTextRef, HtmlTextRefDeleter>;

inline std::u16string_view TextOf(const HtmlTextPtr& ref) { return ref ? ref->view() : std::u16string_view(); }

constexpr std::size_t kHtmlNameLimit = 15;

// One attribute of a tag: the name lower-cased and cut to 15 characters, and its value.
struct CPelmoRssHtmlParameter {
  char16_t name[kHtmlNameLimit + 1] = {};
  HtmlTextPtr value;

  std::u16string_view Name() const { return std::u16string_view(name); }
  std::u16string_view Value() const { return TextOf(value); }
  // Gives the parameter a value of its own (a copy), which outlives the parsed source.
  void SetValue(std::u16string_view text);
};

// One tag. Children and siblings form a first-child, next-sibling tree; a tag owns both.
struct CPelmoRssHtmlTag {
  char16_t name[kHtmlNameLimit + 1] = {};  // lower-case; empty for a node without a tag
  CPelmoRssHtmlTag* next = nullptr;
  CPelmoRssHtmlTag* firstChild = nullptr;
  CZrArray<CPelmoRssHtmlParameter> parameters;
  HtmlTextPtr leadingText;  // between the previous tag and this tag's "<"
  HtmlTextPtr innerText;    // between the end of the last child and the end tag
  std::uint32_t flags = 0;  // bit 0: the end tag was seen

  CPelmoRssHtmlTag() = default;
  CPelmoRssHtmlTag(const CPelmoRssHtmlTag&) = delete;
  CPelmoRssHtmlTag& operator=(const CPelmoRssHtmlTag&) = delete;
  // Frees the siblings and children without recursion: trees may nest very deeply.
  ~CPelmoRssHtmlTag();

  std::u16string_view Name() const { return std::u16string_view(name); }
  bool IsClosed() const { return (flags & 1) != 0; }
};

class CPelmoRssHtmlTree {
 public:
  CPelmoRssHtmlTree() = default;
  ~CPelmoRssHtmlTree() { Free(); }
  CPelmoRssHtmlTree(const CPelmoRssHtmlTree&) = delete;
  CPelmoRssHtmlTree& operator=(const CPelmoRssHtmlTree&) = delete;

  // Replaces the tree by the parse of `text`; always 1.
  int Parse(std::u16string_view text);
  // The HTML rebuilt from the tree.
  std::u16string ToText() const;
  void Free();

  // Tags named `name` in tree order; with a non-empty prefix only those whose parameter
  // `parameter` has a value beginning with it (compared without regard to case).
  CZrArray<CPelmoRssHtmlTag*> FindTags(std::u16string_view name, std::u16string_view parameter = {},
                                       std::u16string_view prefix = {}) const;
  // The last parameter of the tag named exactly `name`; null for an empty name or no match.
  static CPelmoRssHtmlParameter* FindParameter(CPelmoRssHtmlTag* tag, std::u16string_view name);

  const CPelmoRssHtmlTag* Root() const { return root_; }
  std::u16string_view TrailingText() const { return trailing_; }

 private:
  CPelmoRssHtmlTag* root_ = nullptr;
  std::unique_ptr<char16_t[]> source_;  // the capacity-0 texts point into it
  std::size_t source_length_ = 0;
  std::u16string trailing_;  // the text after the last ">" the parser consumed
};

// Plain text of at most `limit` + 1 characters: tags, CR and LF removed, the entities lt, gt,
// amp, apos, quot and nbsp decoded (any case), other entities dropped.
std::u16string DecodeHtmlEntities(std::u16string_view text, int limit);

// Blanks between wide (U+0100 and above) text and Latin words, and into runs of other
// characters that reach `max_run`; words of Latin letters and runs of digits stay whole.
std::u16string InsertWordBreaks(std::u16string_view text, int max_run);
