// One parsed XML tree on libxml2, shared by the document object and every node object taken
// from it, and the operations on it that do not depend on the COM surface: parsing with the
// platform's safety rules, names as written, text, serialisation, and files on the device.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/base/result.h"

namespace platform::xml {

// Parser limits. Entity content is expanded into the tree when a document loads; a document
// whose entities would produce more than this many characters and nodes is refused.
constexpr std::size_t kMaxDocumentBytes = 64u << 20;
constexpr std::size_t kEntityExpansionBudget = 1u << 20;

// libxml2 set up once per process: the parser initialised, no external entity ever loaded,
// and the GB2312 and Big5 names decoded with the phone's code pages 936 and 950.
void ensure_libxml();

// libxml2 reports errors through per-thread handlers; the platform reports failures by
// result, so nothing reaches stderr while one of these is alive.
class QuietErrors {
 public:
  QuietErrors();
  ~QuietErrors();
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  xmlStructuredErrorFunc structured_;
  void* structured_ctx_;
  xmlGenericErrorFunc generic_;
  void* generic_ctx_;
};

class Tree {
 public:
  explicit Tree(xmlDocPtr doc) : doc_(doc) {}
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  xmlDocPtr doc() const { return doc_; }
  std::recursive_mutex& mutex() { return mutex_; }

  // Nodes out of the tree (created and not yet linked, or removed) stay owned by the tree
  // until it ends, because node objects may still refer to them.
  void orphan(xmlNodePtr node) { orphans_.insert(node); }
  void adopt(xmlNodePtr node) { orphans_.erase(node); }

  // Line ends of the text the tree came from; a save writes them back the same way.
  bool crlf_line_ends() const { return crlf_; }
  void set_crlf_line_ends(bool crlf) { crlf_ = crlf; }

 private:
  std::recursive_mutex mutex_;
  xmlDocPtr doc_;
  std::unordered_set<xmlNodePtr> orphans_;
  bool crlf_ = false;
};

// A tree with no content (a new document, or one whose load failed).
std::shared_ptr<Tree> empty_tree();

// Parses document bytes: UTF-8, UTF-16 with a byte-order mark, or the encoding the declaration
// names. ERROR_INVALID_DATA when the bytes are not a well-formed document with a root element,
// ERROR_NOT_ENOUGH_MEMORY beyond kMaxDocumentBytes.
Result<std::shared_ptr<Tree>> parse_bytes(std::string_view bytes);
// Parses UTF-16 text; the encoding its declaration names is ignored.
Result<std::shared_ptr<Tree>> parse_text(std::u16string_view text);

// Reads a file at a phone path on the current device (never through libxml2 itself).
Result<std::string> read_phone_file(std::u16string_view phone_path);
// Replaces the file at a phone path with `bytes`: written beside it and renamed over it, so
// the old file stays whole when anything fails. A read-only file is not replaced
// (ERROR_ACCESS_DENIED).
Result<void> replace_phone_file(std::u16string_view phone_path, std::string_view bytes);

// The document as file bytes, in the encoding its declaration names (UTF-8 when none).
Result<std::string> document_bytes(const Tree& tree);
// A node as XML text (UTF-8), without a declaration. An element carries the namespace
// declarations of its ancestors that its names need.
std::string node_xml(xmlNodePtr node);

// Names as written: "dc:date" for a prefixed element or attribute.
std::string qualified_name(const xmlNode* node);
// Joined text of an element's or document's descendants (text and character data).
std::string descendant_text(const xmlNode* node);
std::string trim_blanks(std::string_view s);
std::string_view trimmed_blanks(std::string_view s);
// True when the node's name as written is `name`, without building it.
bool has_qualified_name(const xmlNode* node, std::string_view name);
// An attribute's value.
std::string attribute_value(const xmlAttr* attr);
void set_attribute_value(xmlAttrPtr attr, std::string_view value);
// The element's attribute of this qualified name, or null.
xmlAttrPtr find_attribute(const xmlNode* element, std::string_view name);

// True when every character may stand in an XML document.
bool is_xml_text(std::string_view utf8);

}  // namespace platform::xml
