/*
 * Reads HTML into a tree of tags, writes the tree back as text and searches it; two further
 * functions work on plain text without a tree. Parse copies its input into a buffer the tree owns,
 * and the texts and parameter values it stores are records pointing into that copy, so they are
 * valid just until the next Parse or Free. SetTextRef and FreeTextRef manage those records, which
 * either borrow characters or hold them in room of their own. The tree is built, walked and
 * deleted with explicit stacks, so deep nesting cannot exhaust the call stack.
 */
#include "feeds/service/html_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/base/text.h"

namespace {

constexpr std::size_t kNone = std::u16string_view::npos;

bool IsTagSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
char16_t AsciiLower(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c; }

// The room for copied text lies directly behind the record in the same allocation; a record made
// with capacity 0 has none.
char16_t* RoomOf(HtmlTextRef* record) { return reinterpret_cast<char16_t*>(record + 1); }

HtmlTextRef* AllocateTextRef(int capacity) {
  const std::size_t units = capacity > 0 ? static_cast<std::size_t>(capacity) + 1 : 0;
  void* raw = ::operator new(sizeof(HtmlTextRef) + units * sizeof(char16_t));
  return new (raw) HtmlTextRef{capacity, 0, nullptr};
}

// Copies a name lower-cased and cut to 15 characters.
void SetName(char16_t (&target)[kHtmlNameLimit + 1], std::u16string_view name) {
  std::size_t n = std::min(name.size(), kHtmlNameLimit);
  for (std::size_t i = 0; i < n; ++i) target[i] = AsciiLower(name[i]);
  target[n] = 0;
}

std::u16string_view TrimRight(std::u16string_view s) {
  while (!s.empty() && IsTagSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Makes a record that points at the text without copying it, so the characters must outlive the
// record; Parse passes pieces of source_ for that reason. An empty piece gives a null pointer, not
// a record of length 0.
HtmlTextPtr Refer(std::u16string_view text) {
  return HtmlTextPtr(SetTextRef(nullptr, text.data(), static_cast<int>(text.size()), 0));
}

// The attributes after a tag's name, up to its ">". A name runs to the next "=" (so text
// without "=" joins the next name); a value is quoted or runs to the next white space.
void ParseParameters(CPelmoRssHtmlTag& tag, std::u16string_view rest) {
  // The rest begins with the white space that ended the tag's name, so one character alone can
  // hold no parameter.
  if (rest.size() < 2) return;
  std::size_t p = 0;
  const std::size_t n = rest.size();
  for (;;) {
    while (p < n && IsTagSpace(rest[p])) ++p;
    if (p >= n) return;
    const std::size_t eq = rest.find('=', p);
    if (eq == kNone) return;
    std::u16string_view name = TrimRight(rest.substr(p, eq - p));
    p = eq + 1;
    while (p < n && IsTagSpace(rest[p])) ++p;
    std::size_t start = p, end;
    if (p < n && (rest[p] == '"' || rest[p] == '\'')) {
      start = p + 1;
      end = rest.find(rest[p], start);
      if (end == kNone) end = n;  // still open at ">"
      p = end < n ? end + 1 : n;
    } else {
      end = start;
      while (end < n && !IsTagSpace(rest[end])) ++end;
      p = end;
    }
    CPelmoRssHtmlParameter& param = tag.parameters.Append();
    SetName(param.name, name);
    param.value = Refer(rest.substr(start, end - start));
  }
}

void AppendValue(std::u16string& out, std::u16string_view value) {
  // A value holding a double quote is written in single quotes, or with &quot; when it holds
  // both kinds, so that the written tag reads back with the same value.
  if (value.find('"') == kNone) {
    out += '"';
    out += value;
    out += '"';
  } else if (value.find('\'') == kNone) {
    out += '\'';
    out += value;
    out += '\'';
  } else {
    out += '"';
    for (char16_t c : value) {
      if (c == '"')
        out += u"&quot;";
      else
        out += c;
    }
    out += '"';
  }
}

}  // namespace

// Returns the record to use from now on, as the one passed in may have been freed. Capacity 0
// borrows the characters, a negative capacity copies them into room of exactly their length, and a
// positive one asks for at least that much room when a new record is made. Length -1 stands for a
// zero-terminated text. An empty or null text frees the record and gives null.
HtmlTextRef* SetTextRef(HtmlTextRef* record, const char16_t* text, int length, int capacity) {
  if (length == -1) {
    std::size_t own = platform::u16_length(text);
    length = static_cast<int>(std::min<std::size_t>(own, std::numeric_limits<int>::max()));
  }
  if (length < 1 || !text) {
    FreeTextRef(record);
    return nullptr;
  }
  if (capacity == 0) {
    if (!record) record = AllocateTextRef(0);
    // Room the record already has is kept with its capacity, so a later copy can still use it.
    record->text = text;
    record->length = length;
    return record;
  }
  const int room = capacity < 0 ? length : std::max(capacity, length);
  if (!record || record->capacity < length) {
    HtmlTextRef* fresh = AllocateTextRef(room);
    std::memcpy(RoomOf(fresh), text, static_cast<std::size_t>(length) * sizeof(char16_t));
    FreeTextRef(record);  // after the copy: the text may have been this record's own
    record = fresh;
  } else {
    // The text may be a part of this same room, such as the tail of the current value, so the copy
    // has to allow overlap.
    std::memmove(RoomOf(record), text, static_cast<std::size_t>(length) * sizeof(char16_t));
  }
  RoomOf(record)[length] = 0;
  record->text = RoomOf(record);
  record->length = length;
  return record;
}

void FreeTextRef(HtmlTextRef* record) {
  if (!record) return;
  // The block came from a plain operator new with room behind the record, so the destructor is
  // called by hand and the memory is returned the same way.
  record->~HtmlTextRef();
  ::operator delete(record);
}

// Copies the text, so a changed value no longer depends on the tree's buffer. The old record is
// released first because SetTextRef may free it; owning it during the call would free it twice.
void CPelmoRssHtmlParameter::SetValue(std::u16string_view text) {
  value.reset(SetTextRef(value.release(), text.data(), static_cast<int>(text.size()), -1));
}

// Links are cut before each delete, so the nested destructor finds neither next nor firstChild and
// ends at once. Otherwise the calls would nest once for each sibling and level.
CPelmoRssHtmlTag::~CPelmoRssHtmlTag() {
  std::vector<CPelmoRssHtmlTag*> pending;
  if (next) pending.push_back(std::exchange(next, nullptr));
  if (firstChild) pending.push_back(std::exchange(firstChild, nullptr));
  while (!pending.empty()) {
    CPelmoRssHtmlTag* t = pending.back();
    pending.pop_back();
    if (t->next) pending.push_back(std::exchange(t->next, nullptr));
    if (t->firstChild) pending.push_back(std::exchange(t->firstChild, nullptr));
    delete t;
  }
}

void CPelmoRssHtmlTree::Free() {
  delete std::exchange(root_, nullptr);
  source_.reset();
  source_length_ = 0;
  trailing_.clear();
}

// Returns 1 in every case; an empty text leaves no root. The root is no container but the first
// tag itself, and tags after its end become its siblings. In "<p>a<b>c</b>d</p>e", b is the child
// of p with leading text "a" and inner text "c", the inner text of p is "d", and "e" is trailing.
int CPelmoRssHtmlTree::Parse(std::u16string_view text) {
  Free();
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return 1;
  const std::size_t n = text.size();
  source_ = std::make_unique<char16_t[]>(n + 1);
  std::copy(text.begin(), text.end(), source_.get());
  source_length_ = n;
  const std::u16string_view src(source_.get(), n);
  root_ = new CPelmoRssHtmlTag;

  // One level per start tag that is still open; an explicit stack, as nesting may be deep.
  struct Level {
    CPelmoRssHtmlTag* current;
    bool pending;  // the current node's start tag was seen and its content is being read
  };
  std::vector<Level> levels{{root_, false}};
  std::size_t run = 0;          // start of the current text run
  std::size_t consumed = kNone;  // just behind the last ">" consumed
  std::size_t tag = kNone;       // the "<" of a tag being read

  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = src[i];
    if (c == '<') {
      if (i + 1 == n) break;
      // A later "<" replaces one still waiting for its ">": in "1 < 2 <b>" the tag starts at the
      // second, and the first stays in the text.
      tag = i;
      continue;
    }
    if (c != '>' || tag == kNone) continue;
    const std::size_t start = std::exchange(tag, kNone);
    const bool end_tag = src[start + 1] == '/';
    const std::size_t body_at = start + 1 + (end_tag ? 1 : 0);
    const std::u16string_view body = src.substr(body_at, i - body_at);
    std::size_t name_length = 0;
    while (name_length < body.size() && !IsTagSpace(body[name_length])) ++name_length;
    // "<>", "< b" and "</>" are text, not tags.
    if (name_length == 0) continue;
    const std::u16string_view name = body.substr(0, name_length);

    if (!end_tag) {
      Level& level = levels.back();
      // A closed node takes no more content, so the new tag becomes its sibling. An open node
      // whose start tag was read gets it as first child, with a level of its own. A tag that is
      // not closed, such as "<br>", thus takes in the tags after it until an outer end tag ends
      // its level.
      if (level.current->IsClosed()) {
        auto* sibling = new CPelmoRssHtmlTag;
        level.current->next = sibling;
        level.current = sibling;
        level.pending = false;
      }
      CPelmoRssHtmlTag* node = level.current;
      if (level.pending) {
        node = new CPelmoRssHtmlTag;
        level.current->firstChild = node;
      }
      SetName(node->name, name);
      ParseParameters(*node, body.substr(name_length));
      node->leadingText = Refer(src.substr(run, start - run));
      // The push may move the levels, so the reference to the current one must not be used after
      // it.
      if (level.pending)
        levels.push_back({node, true});
      else
        level.pending = true;
      run = i + 1;
      consumed = i + 1;
      continue;
    }

    // An end tag closes the innermost open node of its name; the levels inside it end.
    bool closed = false;
    for (;;) {
      CPelmoRssHtmlTag* node = levels.back().current;
      if (!node->IsClosed() && platform::equal_nocase(name, node->Name())) {
        node->flags |= 1;
        // The text since the last tag goes to the node being closed, even past unclosed nodes
        // inside it: in "<p><br>x</p>" the "x" belongs to p.
        node->innerText = Refer(src.substr(run, start - run));
        run = i + 1;
        consumed = i + 1;
        closed = true;
        break;
      }
      if (levels.size() == 1) break;
      levels.pop_back();
    }
    if (!closed) break;  // it closes nothing: the parse ends, the rest is trailing text
  }
  // An end tag that closed nothing is not counted as consumed, so it is kept here. If no tag was
  // read at all, the trailing text stays empty.
  if (consumed != kNone && consumed < n) trailing_.assign(src.substr(consumed));
  return 1;
}

// Visits a node twice: first for its leading text and start tag, then, after its children, for its
// inner text and end tag. The sibling then takes the node's place, so the stack grows with
// nesting, not with the number of siblings. "<A HREF=x>" comes out as "<a href="x">".
std::u16string CPelmoRssHtmlTree::ToText() const {
  std::u16string out;
  struct Step {
    const CPelmoRssHtmlTag* node;
    bool opened;
  };
  std::vector<Step> stack;
  if (root_) stack.push_back({root_, false});
  while (!stack.empty()) {
    Step& step = stack.back();
    const CPelmoRssHtmlTag* node = step.node;
    if (!step.opened) {
      // A node without a name writes nothing, nor its children or siblings.
      if (node->Name().empty()) {
        stack.pop_back();
        continue;
      }
      out += TextOf(node->leadingText);
      out += '<';
      out += node->Name();
      for (std::int32_t i = 0; i < node->parameters.GetCount(); ++i) {
        const CPelmoRssHtmlParameter& p = node->parameters[i];
        out += ' ';
        out += p.Name();
        out += '=';
        AppendValue(out, p.Value());
      }
      out += '>';
      // Set before the push, which may move the stack and invalidate the reference.
      step.opened = true;
      if (node->firstChild) stack.push_back({node->firstChild, false});
      continue;
    }
    out += TextOf(node->innerText);
    if (node->IsClosed()) {
      out += u"</";
      out += node->Name();
      out += '>';
    }
    const CPelmoRssHtmlTag* next = node->next;
    stack.pop_back();
    if (next) stack.push_back({next, false});
  }
  out += trailing_;
  return out;
}

// Stored names are lower-case, and name and parameter are compared exactly, so both must be given
// in lower case; the prefix ignores case. With an empty prefix the parameter is not looked at. The
// pointers returned still belong to the tree.
CZrArray<CPelmoRssHtmlTag*> CPelmoRssHtmlTree::FindTags(std::u16string_view name, std::u16string_view parameter,
                                                        std::u16string_view prefix) const {
  std::vector<CPelmoRssHtmlTag*> found, stack;
  if (root_) stack.push_back(root_);
  while (!stack.empty()) {
    CPelmoRssHtmlTag* node = stack.back();
    stack.pop_back();
    // The sibling is pushed before the child, so children are popped first and the results come in
    // document order.
    if (node->next) stack.push_back(node->next);
    if (node->firstChild) stack.push_back(node->firstChild);
    if (node->Name() != name) continue;
    if (!prefix.empty()) {
      const CPelmoRssHtmlParameter* p = FindParameter(node, parameter);
      if (!p || p->Value().size() < prefix.size() ||
          !platform::equal_nocase(p->Value().substr(0, prefix.size()), prefix))
        continue;
    }
    found.push_back(node);
  }
  // Filled in one step: the array's growth rule would move long results many times.
  CZrArray<CPelmoRssHtmlTag*> result;
  result.SetSize(static_cast<std::int32_t>(found.size()), 0);
  std::copy(found.begin(), found.end(), result.begin());
  return result;
}

CPelmoRssHtmlParameter* CPelmoRssHtmlTree::FindParameter(CPelmoRssHtmlTag* tag, std::u16string_view name) {
  if (!tag || name.empty()) return nullptr;
  // Searching from the end makes the last duplicate count: "href=x href=y" gives y.
  for (std::int32_t i = tag->parameters.GetCount() - 1; i >= 0; --i)
    if (tag->parameters[i].Name() == name) return &tag->parameters[i];
  return nullptr;
}

std::u16string DecodeHtmlEntities(std::u16string_view text, int limit) {
  // One character beyond the limit may come out, which lets a caller tell a cut text from one that
  // just fits: limit 10 gives at most 11. A negative limit gives an empty text.
  const std::size_t most = limit < 0 ? 0 : static_cast<std::size_t>(limit) + 1;
  std::u16string out;
  out.reserve(std::min(text.size(), most));
  enum { kText, kTag, kEntity } state = kText;
  std::size_t amp = 0;
  // The text before the first markup, entity or line break comes out as it is, in one piece.
  std::size_t i = 0;
  while (i < text.size() && text[i] != '<' && text[i] != '&' && text[i] != '\r' && text[i] != '\n') ++i;
  out.assign(text.substr(0, std::min(i, most)));
  while (i < text.size() && out.size() < most) {
    const char16_t c = text[i];
    if (state == kText) {
      if (c == '<') {
        state = kTag;
      } else if (c == '&') {
        state = kEntity;
        amp = i;
      } else if (c != '\r' && c != '\n') {
        out += c;
      }
      ++i;
    } else if (state == kTag) {
      if (c == '>') state = kText;
      ++i;
    } else if (c == ';') {
      // Each entity is decoded once, so "&amp;lt;" becomes "&lt;" and stays that way. A name not
      // in the table adds nothing.
      const std::u16string_view name = text.substr(amp + 1, i - amp - 1);
      static const struct {
        const char16_t* name;
        char16_t value;
      } kEntities[] = {{u"lt", '<'}, {u"gt", '>'}, {u"amp", '&'}, {u"apos", '\''}, {u"quot", '"'}, {u"nbsp", ' '}};
      for (const auto& e : kEntities)
        if (platform::equal_nocase(name, e.name)) out += e.value;
      state = kText;
      ++i;
    } else if (i - amp >= 7) {
      // No ";" within seven characters: the "&" was a plain character.
      out += '&';
      // The characters after the "&" are read again as text, since they may hold markup:
      // "a&b<i>cdefg" gives "a&bcdefg".
      i = amp + 1;
      state = kText;
    } else {
      ++i;
    }
    // An "&" left open at the end of the text is a plain character as well ("AT&T").
    if (i == text.size() && state == kEntity && out.size() < most) {
      out += '&';
      i = amp + 1;
      state = kText;
    }
  }
  return out;
}

// Puts blanks where ASCII letters meet characters from 0x100 up, and into long runs without a
// break. Letters reset the count, so a word of ASCII letters is not split however long it is.
std::u16string InsertWordBreaks(std::u16string_view text, int max_run) {
  std::u16string out;
  out.reserve(text.size() * 2);
  auto is_break = [](char16_t c) { return c == ' ' || c == '!' || c == '-' || c == ';' || c == '?'; };
  int run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const char16_t p = i >= 1 ? text[i - 1] : 0;
    const char16_t q = i >= 2 ? text[i - 2] : 0;
    bool blank = false;
    if (IsAsciiLetter(c)) {
      if (i >= 1 && p >= 0x100) blank = true;
      run = 0;
    } else if (c < 0x100) {
      if (is_break(c))
        run = 0;
      else
        ++run;
    } else if (i < 2 || p >= 0x100 || IsDigit(p) || is_break(p)) {
      ++run;
    } else if (IsAsciiLetter(p)) {
      // Two letters in a row count as a word and are parted from what follows; a single letter
      // stays joined to it.
      if (IsAsciiLetter(q)) {
        blank = true;
        run = 0;
      } else {
        ++run;
      }
    } else {
      blank = true;
      run = 0;
    }
    // The blank goes before the character that reaches the limit, and the count restarts at 0 with
    // it: for max_run 3, seven characters from 0x100 up are split into 2, 3 and 2. A digit is not
    // parted from the digit before it, and a max_run of 0 or less turns the limit off.
    if (max_run > 0 && run >= max_run && !(i >= 1 && IsDigit(c) && IsDigit(p))) {
      blank = true;
      run = 0;
    }
    if (blank) out += ' ';
    out += c;
  }
  return out;
}
