#include "platform/xml/xml_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"

namespace platform::xml {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// A document never pulls in anything from outside: no DTD, no external entity, no network.
xmlParserInputPtr refuse_external_entity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// Pre-order walk of a tree: children before siblings, never into attribute values, entity
// references or the document type. Iterative, so that deep trees cannot exhaust the stack.
xmlNodePtr next_in_tree(xmlNodePtr node, const xmlNode* top) {
  if (node->children && node->type != XML_ENTITY_REF_NODE && node->type != XML_DTD_NODE &&
      node->type != XML_ATTRIBUTE_NODE)
    return node->children;
  while (node && node != top) {
    if (node->next) return node->next;
    node = node->parent;
  }
  return nullptr;
}

xmlNodePtr next_skipping_children(xmlNodePtr node, const xmlNode* top) {
  while (node && node != top) {
    if (node->next) return node->next;
    node = node->parent;
  }
  return nullptr;
}

// ---- entity expansion ---------------------------------------------------------------------

class EntityExpander {
 public:
  explicit EntityExpander(xmlDocPtr doc) : doc_(doc) {}

  // Replaces every reference to an internal entity in content and attribute values by the
  // entity's content. False when the budget runs out.
  bool run() {
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc_);
    for (xmlNodePtr n = doc_->children; n;) {
      if (n->type == XML_ELEMENT_NODE) {
        for (xmlAttrPtr a = n->properties; a; a = a->next)
          if (!expand_attribute(a)) return false;
      }
      if (n->type != XML_ENTITY_REF_NODE) {
        n = next_in_tree(n, top);
        continue;
      }
      xmlEntityPtr ent = xmlGetDocEntity(doc_, n->name);
      if (!ent || ent->etype != XML_INTERNAL_GENERAL_ENTITY) {
        n = next_skipping_children(n, top);  // unknown or external: stays a reference
        continue;
      }
      std::size_t cost = content_cost(ent);
      if (cost > budget_) return false;
      budget_ -= cost;
      xmlNodePtr copy = ent->children ? xmlDocCopyNodeList(doc_, ent->children) : nullptr;
      if (ent->children && !copy) return false;
      xmlNodePtr after = next_skipping_children(n, top);
      xmlNodePtr first = copy;
      while (copy) {
        xmlNodePtr following = copy->next;
        copy->prev = copy->next = nullptr;
        copy->parent = nullptr;
        link_before(n, copy);
        copy = following;
      }
      xmlUnlinkNode(n);
      xmlFreeNode(n);
      n = first ? first : after;
    }
    return true;
  }

 private:
  static void link_before(xmlNodePtr ref, xmlNodePtr node) {
    node->parent = ref->parent;
    node->prev = ref->prev;
    node->next = ref;
    if (ref->prev) ref->prev->next = node;
    else if (ref->parent) ref->parent->children = node;
    ref->prev = node;
  }

  // Characters and nodes one copy of the entity's content adds (nested references are paid
  // for when they are expanded in turn).
  std::size_t content_cost(xmlEntityPtr ent) {
    auto it = costs_.find(ent);
    if (it != costs_.end()) return it->second;
    std::size_t cost = 1;
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(ent);
    for (xmlNodePtr n = ent->children; n; n = next_in_tree(n, top)) {
      cost += 1;
      if (n->content) cost += xmlStrlen(n->content);
      for (xmlAttrPtr a = n->type == XML_ELEMENT_NODE ? n->properties : nullptr; a; a = a->next)
        cost += 1 + attribute_value(a).size();
    }
    costs_.emplace(ent, cost);
    return cost;
  }

  bool expand_attribute(xmlAttrPtr attr) {
    bool has_reference = false;
    for (xmlNodePtr c = attr->children; c; c = c->next) has_reference |= c->type == XML_ENTITY_REF_NODE;
    if (!has_reference) return true;
    std::string value;
    for (xmlNodePtr c = attr->children; c; c = c->next) {
      if (c->type == XML_TEXT_NODE && c->content) {
        value += C(c->content);
      } else if (c->type == XML_ENTITY_REF_NODE) {
        xmlEntityPtr ent = xmlGetDocEntity(doc_, c->name);
        if (ent && ent->etype == XML_INTERNAL_GENERAL_ENTITY && !expand_text(ent, value, 0)) return false;
      }
    }
    set_attribute_value(attr, value);
    return true;
  }

  // The replacement text of an entity in an attribute value, with the references in it.
  bool expand_text(xmlEntityPtr ent, std::string& out, int depth) {
    if (depth > 40 || !ent->content) return depth <= 40;
    std::string_view s = C(ent->content);
    for (std::size_t i = 0; i < s.size();) {
      if (budget_ == 0) return false;
      --budget_;
      std::size_t semi = s[i] == '&' ? s.find(';', i) : std::string_view::npos;
      if (semi == std::string_view::npos) {
        out += s[i++];
        continue;
      }
      std::string name(s.substr(i + 1, semi - i - 1));
      i = semi + 1;
      if (!name.empty() && name[0] == '#') {
        long code = name.size() > 1 && (name[1] == 'x' || name[1] == 'X') ? std::strtol(name.c_str() + 2, nullptr, 16)
                                                                         : std::strtol(name.c_str() + 1, nullptr, 10);
        if (code > 0 && code <= 0x10FFFF) out += utf16_to_utf8(code > 0xFFFF ? std::u16string{char16_t(0xD7C0 + (code >> 10)), char16_t(0xDC00 | (code & 0x3FF))} : std::u16string(1, char16_t(code)));
        continue;
      }
      xmlEntityPtr inner = xmlGetDocEntity(doc_, X(name.c_str()));
      if (!inner) continue;
      if (inner->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
        out += C(inner->content);
      } else if (inner->etype == XML_INTERNAL_GENERAL_ENTITY) {
        if (!expand_text(inner, out, depth + 1)) return false;
      }
    }
    return true;
  }

  xmlDocPtr doc_;
  std::size_t budget_ = kEntityExpansionBudget;
  std::unordered_map<xmlEntityPtr, std::size_t> costs_;
};

// ---- names as written ---------------------------------------------------------------------

xmlAttrPtr new_plain_attribute(xmlDocPtr doc, const std::string& name, std::string_view value) {
  xmlAttrPtr a = xmlNewDocProp(doc, X(name.c_str()), nullptr);
  if (a) set_attribute_value(a, value);
  return a;
}

// Namespaces are resolved to names as written: each prefixed element or attribute takes the
// name "prefix:local" and no namespace, and each namespace declaration becomes the ordinary
// attribute "xmlns" or "xmlns:prefix" it was in the source. Queries, attribute maps and
// saved files then see the document exactly as it is written.
//
// `noted`, when given, holds every element of the tree that has a namespace or declares one,
// in document order (noted while parsing): only those are visited, not the whole tree.
void names_as_written(xmlDocPtr doc, const std::vector<xmlNodePtr>* noted) {
  xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
  std::vector<xmlNodePtr> declaring;
  std::size_t next_noted = 0;
  auto next = [&](xmlNodePtr n) {
    if (!noted) return next_in_tree(n, top);
    return next_noted < noted->size() ? (*noted)[next_noted++] : nullptr;
  };
  for (xmlNodePtr n = noted ? next(nullptr) : doc->children; n; n = next(n)) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (n->ns) {
      if (n->ns->prefix) xmlNodeSetName(n, X((std::string(C(n->ns->prefix)) + ":" + C(n->name)).c_str()));
      n->ns = nullptr;
    }
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
      if (!a->ns) continue;
      if (a->ns->prefix)
        xmlNodeSetName(reinterpret_cast<xmlNodePtr>(a), X((std::string(C(a->ns->prefix)) + ":" + C(a->name)).c_str()));
      a->ns = nullptr;
    }
    if (n->nsDef) declaring.push_back(n);
  }
  for (xmlNodePtr n : declaring) {
    xmlAttrPtr first = nullptr, last = nullptr;
    for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
      std::string name = ns->prefix ? "xmlns:" + std::string(C(ns->prefix)) : "xmlns";
      xmlAttrPtr a = new_plain_attribute(doc, name, ns->href ? C(ns->href) : "");
      if (!a) continue;
      a->parent = n;
      if (last) {
        last->next = a;
        a->prev = last;
      } else {
        first = a;
      }
      last = a;
    }
    if (last) {
      last->next = n->properties;
      if (n->properties) n->properties->prev = last;
      n->properties = first;
    }
    xmlFreeNsList(n->nsDef);
    n->nsDef = nullptr;
  }
}

// The elements that names_as_written has to visit, noted as the parser makes them: those
// with a namespace (of their own or of an attribute) or a namespace declaration. The parser
// calls back on the thread that parses, so the list in use is the thread's.
struct NotedElements {
  std::vector<xmlNodePtr> elements;
  bool complete = true;  // false when the list could not grow: the whole tree is visited
};
thread_local NotedElements* noted_elements = nullptr;

void start_element_noting_namespaces(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                                     int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
                                     int nb_defaulted, const xmlChar** attributes) {
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes, nb_defaulted,
                        attributes);
  bool uses = uri != nullptr || nb_namespaces > 0;
  // Five pointers for each attribute: local name, prefix, namespace, value and its end.
  for (int i = 0; !uses && i < nb_attributes; ++i) uses = attributes[5 * i + 2] != nullptr;
  // The element just made is the parser's current node (when it could not be made, that is
  // its parent, which a second visit leaves as it is).
  const xmlNodePtr made = static_cast<xmlParserCtxtPtr>(ctx)->node;
  if (!uses || !made || !noted_elements || !noted_elements->complete) return;
  try {
    noted_elements->elements.push_back(made);
  } catch (const std::bad_alloc&) {
    noted_elements->complete = false;
  }
}

// The parser reads every line end as LF; this remembers how the source wrote them (the CR
// before the first LF, in single-byte or UTF-16 text).
bool first_line_end_is_crlf(std::string_view bytes) {
  auto lf = bytes.find('\n');
  if (lf == std::string_view::npos || lf == 0) return false;
  if (bytes[lf - 1] == '\r') return true;
  return lf >= 2 && bytes[lf - 1] == '\0' && bytes[lf - 2] == '\r';
}

// Byte-wise LF to CRLF is right for encodings in which the byte 0x0A only ever means LF.
bool ascii_compatible(std::string_view encoding) {
  std::string e = ascii_lower(encoding);
  return e.find("utf-16") == std::string::npos && e.find("utf16") == std::string::npos &&
         e.find("ucs") == std::string::npos && e.find("utf-32") == std::string::npos;
}

Result<std::shared_ptr<Tree>> parse(std::string_view bytes, const char* encoding, int extra_options) {
  ensure_libxml();
  if (bytes.size() > kMaxDocumentBytes) return Error{ERROR_NOT_ENOUGH_MEMORY};
  QuietErrors quiet;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return Error{ERROR_NOT_ENOUGH_MEMORY};
  // No XML_PARSE_NOENT (entities are expanded here, within a budget), no DTD loading, no
  // XInclude, no XML_PARSE_HUGE: libxml2's own limits on depth and sizes stay in force.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | extra_options;
  NotedElements noted;
  const bool noting = ctxt->sax && ctxt->sax->startElementNs == xmlSAX2StartElementNs;
  if (noting) {
    ctxt->sax->startElementNs = start_element_noting_namespaces;
    noted_elements = &noted;
  }
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options);
  noted_elements = nullptr;
  const bool well_formed = doc && ctxt->wellFormed && xmlDocGetRootElement(doc);
  xmlFreeParserCtxt(ctxt);
  if (!well_formed) {
    if (doc) xmlFreeDoc(doc);
    return Error{ERROR_INVALID_DATA};
  }
  auto tree = std::make_shared<Tree>(doc);
  // Entities other than the predefined five come only from the internal subset (no DTD is
  // ever loaded): without one the tree holds no reference to expand.
  if (doc->intSubset && !EntityExpander(doc).run()) return Error{ERROR_INVALID_DATA};
  // Expanded entities bring copies of elements that the parser made elsewhere: then the
  // whole tree is visited.
  names_as_written(doc, noting && noted.complete && !doc->intSubset ? &noted.elements : nullptr);
  tree->set_crlf_line_ends(first_line_end_is_crlf(bytes));
  return tree;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

namespace {
void ignore_structured_error(void*, xmlErrorPtr) {}
void ignore_generic_error(void*, const char*, ...) {}
}  // namespace

QuietErrors::QuietErrors()
    : structured_(xmlStructuredError),
      structured_ctx_(xmlStructuredErrorContext),
      generic_(xmlGenericError),
      generic_ctx_(xmlGenericErrorContext) {
  xmlSetStructuredErrorFunc(nullptr, ignore_structured_error);
  xmlSetGenericErrorFunc(nullptr, ignore_generic_error);
}

QuietErrors::~QuietErrors() {
  xmlSetStructuredErrorFunc(structured_ctx_, structured_);
  xmlSetGenericErrorFunc(generic_ctx_, generic_);
}

void ensure_libxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuse_external_entity);
    // Documents that name GB2312 or Big5 are read with the phone's code pages, which are
    // supersets of those character sets (documents labelled GB2312 routinely hold GBK).
    xmlAddEncodingAlias("CP936", "GB2312");
    xmlAddEncodingAlias("CP936", "GBK");
    xmlAddEncodingAlias("CP950", "BIG5");
    xmlAddEncodingAlias("CP950", "BIG-5");
  });
}

Tree::~Tree() {
  // Orphans first: they use the document's dictionary and identifier table.
  for (xmlNodePtr n : orphans_) {
    if (n->type == XML_ATTRIBUTE_NODE) xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
    else xmlFreeNode(n);
  }
  if (doc_) xmlFreeDoc(doc_);
}

std::shared_ptr<Tree> empty_tree() {
  ensure_libxml();
  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  if (!doc) throw std::bad_alloc();
  return std::make_shared<Tree>(doc);
}

Result<std::shared_ptr<Tree>> parse_bytes(std::string_view bytes) { return parse(bytes, nullptr, 0); }

Result<std::shared_ptr<Tree>> parse_text(std::u16string_view text) {
  if (!text.empty() && text.front() == u'\uFEFF') text.remove_prefix(1);
  // UTF-8 without a byte-order mark is what the parser reads without being told; naming it
  // would make the parser pass every byte through a converter.
  if (text.size() > kMaxDocumentBytes / 3) {
    const std::string utf8 = utf16_to_utf8(text);
    return parse(utf8, nullptr, XML_PARSE_IGNORE_ENC);
  }
  // Written once into room for the longest form (three bytes a unit), without measuring the
  // text first: the room lives only while the parser reads it.
  std::unique_ptr<char[]> room(new char[std::max<std::size_t>(3 * text.size(), 1)]);
  const std::size_t length = utf8_encode_into(text, room.get());
  return parse(std::string_view(room.get(), length), nullptr, XML_PARSE_IGNORE_ENC);
}

// ---- files --------------------------------------------------------------------------------

namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) ::close(fd);
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A save writes ".NAME.saving-PID-N" beside NAME (PID the host process id) and renames it over
// NAME. It holds an exclusive lock on that file from its creation to the rename, so a file of
// that name whose lock is free belongs to no save in progress.
std::string saving_prefix(const std::string& name) { return "." + name + ".saving-"; }

// The process id in a temporary name that begins with `prefix`; nothing when the rest of the
// name is not "PID-N".
std::optional<pid_t> saver_of(std::string_view entry, std::string_view prefix) {
  if (!entry.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = entry.substr(prefix.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return std::nullopt;
  long pid = 0;
  std::from_chars(rest.data(), rest.data() + dash, pid);
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Whether host process `pid` still runs. A zombie does not: it writes nothing more. When the
// answer is unclear, it runs.
bool still_runs(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto paren = line.rfind(')');  // the program name in parentheses may hold anything
  if (paren == std::string::npos || paren + 2 >= line.size()) return true;
  const char state = line[paren + 2];
  return state != 'Z' && state != 'X';
}

// Removes the temporary files that saves of `name` left in the folder when their process was
// killed: those of processes that no longer run (and this process's own, which a process
// before it with the same id may have left), unless a save holds the file's lock. A save of a
// process in another pid namespace keeps its file by that lock too.
void remove_abandoned_saves(int dir_fd, const std::string& name) {
  const std::string prefix = saving_prefix(name);
  std::vector<std::string> abandoned;
  {
    DIR* listing = ::fdopendir(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) return;
    while (const dirent* e = ::readdir(listing)) {
      const auto pid = saver_of(e->d_name, prefix);
      if (pid && (*pid == ::getpid() || !still_runs(*pid))) abandoned.emplace_back(e->d_name);
    }
    ::closedir(listing);
  }
  for (const auto& entry : abandoned) {
    Fd file(::openat(dir_fd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {}, named {};
    if (file.fd < 0 || ::fstat(file.fd, &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) continue;  // a save in progress
    // Still the file that was locked: not one that a new save made under the same name.
    if (::fstatat(dir_fd, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != held.st_ino ||
        named.st_dev != held.st_dev)
      continue;
    ::unlinkat(dir_fd, entry.c_str(), 0);
  }
}

// Creates this save's temporary file in the folder, locked. Another save's clean-up may remove
// it between its creation and the lock; then the next name is taken.
Result<std::pair<Fd, std::string>> create_saving_file(int dir_fd, const std::string& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    std::string temp = saving_prefix(name) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    Fd out(::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) {
      if (errno == EEXIST && attempt < 64) continue;
      return Error{error_from_errno(errno)};
    }
    struct stat st {};
    if (::flock(out.fd, LOCK_EX) != 0 || ::fstat(out.fd, &st) != 0) {
      const DWORD error = error_from_errno(errno);
      ::unlinkat(dir_fd, temp.c_str(), 0);
      return Error{error};
    }
    if (st.st_nlink > 0) return std::pair{std::move(out), std::move(temp)};
    if (attempt >= 64) return Error{ERROR_WRITE_FAULT};
  }
}

struct Target {
  std::shared_ptr<Device> device;
  HostPath host;
};

Result<Target> locate(std::u16string_view phone_path) {
  auto device = current_device();
  if (!device) return Error{ERROR_PATH_NOT_FOUND};
  auto parsed = parse_phone_path(phone_path);
  if (!parsed) return Error{parsed.error()};
  if (parsed->is_root()) return Error{ERROR_ACCESS_DENIED};
  auto host = resolve(*device, *parsed);
  if (!host) return Error{host.error()};
  return Target{device, *host};
}

}  // namespace

Result<std::string> read_phone_file(std::u16string_view phone_path) {
  auto target = locate(phone_path);
  if (!target) return Error{target.error()};
  if (!target->host.exists) return Error{ERROR_FILE_NOT_FOUND};
  if (target->host.is_directory) return Error{ERROR_ACCESS_DENIED};
  if (auto fault = injected_fault("file.open", phone_path)) return Error{*fault};
  auto opened = open_beneath(*target->device, target->host.relative, O_RDONLY);
  if (!opened) return Error{opened.error()};
  Fd fd(*opened);
  struct stat st {};
  if (fstat(fd.fd, &st) != 0) return Error{error_from_errno(errno)};
  if (!S_ISREG(st.st_mode)) return Error{ERROR_ACCESS_DENIED};
  if (static_cast<std::uint64_t>(st.st_size) > kMaxDocumentBytes) return Error{ERROR_NOT_ENOUGH_MEMORY};
  if (auto fault = injected_fault("file.read", phone_path)) return Error{*fault};
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{error_from_errno(errno)};
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxDocumentBytes) return Error{ERROR_NOT_ENOUGH_MEMORY};
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

Result<void> replace_phone_file(std::u16string_view phone_path, std::string_view bytes) {
  auto target = locate(phone_path);
  if (!target) return Error{target.error()};
  const HostPath& host = target->host;
  if (host.exists && host.is_directory) return Error{ERROR_ACCESS_DENIED};
  const auto slash = host.relative.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : host.relative.substr(0, slash);
  const std::string name = slash == std::string::npos ? host.relative : host.relative.substr(slash + 1);

  auto dir_opened = open_beneath(*target->device, folder, O_RDONLY | O_DIRECTORY);
  if (!dir_opened) return Error{dir_opened.error()};
  Fd dir(*dir_opened);

  mode_t mode = 0644;
  struct stat st {};
  if (fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) return Error{ERROR_ACCESS_DENIED};
    if ((st.st_mode & S_IWUSR) == 0) return Error{ERROR_ACCESS_DENIED};  // the read-only attribute
    mode = st.st_mode & 07777;
  }
  if (auto fault = injected_fault("file.write", phone_path)) return Error{*fault};

  remove_abandoned_saves(dir.fd, name);
  auto created = create_saving_file(dir.fd, name);
  if (!created) return Error{created.error()};
  Fd& out = created->first;
  const std::string& temp = created->second;
  auto fail = [&](DWORD error) -> Result<void> {
    unlinkat(dir.fd, temp.c_str(), 0);
    return Error{error};
  };
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(out.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(error_from_errno(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  if (fchmod(out.fd, mode) != 0 || fsync(out.fd) != 0) return fail(error_from_errno(errno));
  if (auto fault = injected_fault("file.move", phone_path)) return fail(*fault);
  // Renamed while still locked; the bytes are on disk already (fsync), so the close after it
  // has nothing left to report.
  if (renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) != 0) return fail(error_from_errno(errno));
  fsync(dir.fd);
  return {};
}

// ---- serialisation ------------------------------------------------------------------------

namespace {

struct Buffer {
  xmlBufferPtr b = xmlBufferCreate();
  ~Buffer() {
    if (b) xmlBufferFree(b);
  }
  std::string str() const { return b ? std::string(C(xmlBufferContent(b)), xmlBufferLength(b)) : std::string(); }
};

// Prefixes (and "" for the default namespace) that names in the subtree use.
std::set<std::string> prefixes_used(xmlNodePtr top) {
  std::set<std::string> used;
  auto note = [&](const xmlChar* name, bool element) {
    std::string_view n = C(name);
    auto colon = n.find(':');
    if (colon == std::string_view::npos) {
      if (element) used.insert("");
      return;
    }
    std::string prefix(n.substr(0, colon));
    if (prefix != "xmlns" && prefix != "xml") used.insert(prefix);
  };
  for (xmlNodePtr n = top; n; n = next_in_tree(n, top)) {
    if (n->type != XML_ELEMENT_NODE) continue;
    note(n->name, true);
    for (xmlAttrPtr a = n->properties; a; a = a->next) note(a->name, false);
  }
  return used;
}

// Declarations from the ancestors that the element's subtree needs and does not make itself.
std::vector<std::pair<std::string, std::string>> inherited_declarations(xmlNodePtr element) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& prefix : prefixes_used(element)) {
    const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    if (find_attribute(element, attr)) continue;
    for (xmlNodePtr up = element->parent; up && up->type == XML_ELEMENT_NODE; up = up->parent) {
      if (xmlAttrPtr a = find_attribute(up, attr)) {
        out.emplace_back(attr, attribute_value(a));
        break;
      }
    }
  }
  return out;
}

std::string save_tree(xmlNodePtr node) {
  Buffer buf;
  if (!buf.b) return {};
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buf.b, "UTF-8", XML_SAVE_NO_DECL);
  if (!save) return {};
  if (node->type == XML_DOCUMENT_NODE) xmlSaveDoc(save, reinterpret_cast<xmlDocPtr>(node));
  else xmlSaveTree(save, node);
  xmlSaveClose(save);
  return buf.str();
}

}  // namespace

Result<std::string> document_bytes(const Tree& tree) {
  QuietErrors quiet;
  xmlDocPtr doc = tree.doc();
  const char* encoding = doc->encoding ? C(doc->encoding) : "UTF-8";
  for (int attempt = 0; attempt < 2; ++attempt) {
    Buffer buf;
    if (!buf.b) return Error{ERROR_NOT_ENOUGH_MEMORY};
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buf.b, encoding, 0);
    if (save) {
      long written = xmlSaveDoc(save, doc);
      if (xmlSaveClose(save) >= 0 && written >= 0) {
        std::string bytes = buf.str();
        if (!tree.crlf_line_ends() || !ascii_compatible(encoding)) return bytes;
        // Within markup and text alike a CR before the LF reads back as the same document.
        std::string crlf;
        crlf.reserve(bytes.size() + bytes.size() / 32);
        for (char c : bytes) {
          if (c == '\n') crlf += '\r';
          crlf += c;
        }
        return crlf;
      }
    }
    encoding = "UTF-8";  // an encoding the converter lacks: fall back, the declaration follows
  }
  return Error{ERROR_WRITE_FAULT};
}

std::string node_xml(xmlNodePtr node) {
  QuietErrors quiet;
  if (node->type == XML_ATTRIBUTE_NODE) {
    std::string s = save_tree(node);
    return s.empty() || s[0] != ' ' ? s : s.substr(1);
  }
  if (node->type != XML_ELEMENT_NODE) return save_tree(node);
  auto declarations = inherited_declarations(node);
  if (declarations.empty()) return save_tree(node);
  // A copy in a scratch document, carrying the declarations it needs from above.
  xmlDocPtr scratch = xmlNewDoc(X("1.0"));
  if (!scratch) return save_tree(node);
  xmlNodePtr copy = xmlDocCopyNode(node, scratch, 1);
  if (!copy) {
    xmlFreeDoc(scratch);
    return save_tree(node);
  }
  xmlDocSetRootElement(scratch, copy);
  for (auto it = declarations.rbegin(); it != declarations.rend(); ++it) {
    xmlAttrPtr a = new_plain_attribute(scratch, it->first, it->second);
    if (!a) continue;
    a->parent = copy;
    a->next = copy->properties;
    if (copy->properties) copy->properties->prev = a;
    copy->properties = a;
  }
  std::string s = save_tree(copy);
  xmlFreeDoc(scratch);
  return s;
}

// ---- names, text, attributes --------------------------------------------------------------

bool has_qualified_name(const xmlNode* node, std::string_view name) {
  if (!node->name) return name.empty();
  if (node->ns && node->ns->prefix && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE)) {
    const std::string_view local = C(node->name);
    const std::string_view prefix = C(node->ns->prefix);
    return name.size() == prefix.size() + 1 + local.size() && name.starts_with(prefix) && name[prefix.size()] == ':' &&
           name.ends_with(local);
  }
  // Compared as it is read, so that a name of another length is told apart without measuring
  // it (the children of an element are compared one after another).
  const char* local = C(node->name);
  std::size_t i = 0;
  for (; i < name.size(); ++i)
    if (local[i] == '\0' || local[i] != name[i]) return false;
  return local[i] == '\0';
}

std::string qualified_name(const xmlNode* node) {
  if (!node->name) return {};
  if (node->ns && node->ns->prefix && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE))
    return std::string(C(node->ns->prefix)) + ":" + C(node->name);
  return C(node->name);
}

std::string descendant_text(const xmlNode* node) {
  std::string out;
  xmlNodePtr top = const_cast<xmlNodePtr>(node);
  for (xmlNodePtr n = node->children; n; n = next_in_tree(n, top)) {
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) out += C(n->content);
  }
  return out;
}

std::string_view trimmed_blanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string trim_blanks(std::string_view s) { return std::string(trimmed_blanks(s)); }

std::string attribute_value(const xmlAttr* attr) {
  std::string out;
  for (xmlNodePtr c = attr->children; c; c = c->next)
    if (c->content && (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)) out += C(c->content);
  return out;
}

void set_attribute_value(xmlAttrPtr attr, std::string_view value) {
  if (attr->atype == XML_ATTRIBUTE_ID && attr->doc) {
    xmlRemoveID(attr->doc, attr);
    attr->atype = static_cast<xmlAttributeType>(0);
  }
  if (attr->children) xmlFreeNodeList(attr->children);
  attr->children = attr->last = nullptr;
  xmlNodePtr text = xmlNewDocTextLen(attr->doc, X(std::string(value).c_str()), static_cast<int>(value.size()));
  if (!text) return;
  text->parent = reinterpret_cast<xmlNodePtr>(attr);
  attr->children = attr->last = text;
}

xmlAttrPtr find_attribute(const xmlNode* element, std::string_view name) {
  if (element->type != XML_ELEMENT_NODE) return nullptr;
  for (xmlAttrPtr a = element->properties; a; a = a->next)
    if (has_qualified_name(reinterpret_cast<const xmlNode*>(a), name)) return a;
  return nullptr;
}

bool is_xml_text(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not characters.
    if (c == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE)
      return false;
  }
  return true;
}

}  // namespace platform::xml
