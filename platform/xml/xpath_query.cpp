/*
 * Runs XPath queries whose prefixed names have no namespace bound to them. select_nodes converts
 * the query to UTF-8 and hands it to rewrite_query, which has Lexer cut it into tokens and joins
 * them again with the prefixed name tests turned into predicates; libxml2 then evaluates the new
 * text. The lexer refuses only what it cannot split, so a misplaced token such as the second slash
 * in "a/ /b" is left to libxml2's parser. single_name_step and first_child_named form a second
 * path that needs no XPath context, and xpath_literal quotes a value for use inside a query.
 */
#include "platform/xml/xpath_query.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "platform/api/xml.h"
#include "platform/base/text.h"
#include "platform/xml/xml_tree.h"

namespace platform::xml {

namespace {

// The rewrite touches NameTest alone. Function, axis, variable and literal tokens have kinds of
// their own so that a colon inside them is left as it is.
enum class Kind { Punct, Operator, NameTest, NodeType, FunctionName, AxisName, Literal, Number, Variable };

struct Token {
  Kind kind;
  std::string text;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Names: ASCII letters, "_" and anything beyond ASCII start them; digits, "-" and "." follow.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || is_digit(c) || c == '-' || c == '.'; }

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  std::optional<std::vector<Token>> run() {
    // One counter serves both bracket kinds, so "(a]" passes here and is left for libxml2 to
    // refuse.
    int depth = 0;
    for (;;) {
      skip_space();
      if (i_ >= s_.size()) break;
      char c = s_[i_];
      if (c == '(' || c == '[') {
        // The 64th bracket open at once is accepted, the 65th ends the run.
        if (++depth > kMaxQueryNesting) return std::nullopt;
        push(Kind::Punct, std::string(1, c));
        ++i_;
      } else if (c == ')' || c == ']') {
        if (--depth < 0) return std::nullopt;
        push(Kind::Punct, std::string(1, c));
        ++i_;
      } else if (c == ',' || c == '@') {
        push(Kind::Punct, std::string(1, c));
        ++i_;
      } else if (c == '.') {
        if (peek(1) == '.') {
          push(Kind::Punct, "..");
          i_ += 2;
        } else if (is_digit(peek(1))) {
          number();
        } else {
          push(Kind::Punct, ".");
          ++i_;
        }
      } else if (c == ':') {
        // Colons inside names are consumed with the name, so one that arrives here must begin
        // "::".
        if (peek(1) != ':') return std::nullopt;
        push(Kind::Punct, "::");
        i_ += 2;
      } else if (c == '"' || c == '\'') {
        auto end = s_.find(c, i_ + 1);
        if (end == std::string_view::npos) return std::nullopt;
        // The quotes stay in the token, so the literal is written back unchanged, with any
        // "dc:date" inside it untouched.
        push(Kind::Literal, std::string(s_.substr(i_, end - i_ + 1)));
        i_ = end + 1;
      } else if (is_digit(c)) {
        number();
      } else if (c == '/') {
        bool twice = peek(1) == '/';
        push(Kind::Operator, twice ? "//" : "/");
        i_ += twice ? 2 : 1;
      } else if (c == '|' || c == '+' || c == '-' || c == '=') {
        push(Kind::Operator, std::string(1, c));
        ++i_;
      } else if (c == '!') {
        if (peek(1) != '=') return std::nullopt;
        push(Kind::Operator, "!=");
        i_ += 2;
      } else if (c == '<' || c == '>') {
        bool eq = peek(1) == '=';
        push(Kind::Operator, std::string(1, c) + (eq ? "=" : ""));
        i_ += eq ? 2 : 1;
      } else if (c == '*') {
        // In "* * *" the first and third are name tests and the middle one multiplies.
        push(operator_expected() ? Kind::Operator : Kind::NameTest, "*");
        ++i_;
      } else if (c == '$') {
        ++i_;
        // Blanks are not skipped after the "$", so "$ x" is refused.
        auto name = qname();
        if (!name) return std::nullopt;
        push(Kind::Variable, "$" + *name);
      } else if (is_name_start(c)) {
        if (!name_token()) return std::nullopt;
      } else {
        return std::nullopt;
      }
    }
    if (depth != 0) return std::nullopt;
    // The tokens are moved out and the position stays at the end, so a Lexer serves for one run.
    return std::move(tokens_);
  }

 private:
  // Past the end this gives '\0', which belongs to no character class here, so callers can look
  // ahead without a bounds check.
  char peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
  void skip_space() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
  }
  void push(Kind k, std::string text) { tokens_.push_back({k, std::move(text)}); }

  // After an operand a "*" multiplies and a name is an operator name (XPath's lexical rule).
  bool operator_expected() const {
    if (tokens_.empty()) return false;
    const Token& t = tokens_.back();
    if (t.kind == Kind::Operator) return false;
    if (t.kind == Kind::Punct && (t.text == "@" || t.text == "::" || t.text == "(" || t.text == "[" || t.text == ","))
      return false;
    // Names, numbers, literals, variables, ".", "..", ")" and "]" all end an operand.
    return true;
  }

  // Takes "5", "5.", "5.25" and ".5"; for the last the first loop finds nothing. A second point is
  // left alone, so "1.2.3" becomes "1.2" and ".3".
  void number() {
    std::size_t start = i_;
    while (is_digit(peek(0))) ++i_;
    if (peek(0) == '.') {
      ++i_;
      while (is_digit(peek(0))) ++i_;
    }
    push(Kind::Number, std::string(s_.substr(start, i_ - start)));
  }

  std::string ncname() {
    std::size_t start = i_;
    while (i_ < s_.size() && is_name_char(s_[i_])) ++i_;
    return std::string(s_.substr(start, i_ - start));
  }

  std::optional<std::string> qname() {
    if (!is_name_start(peek(0))) return std::nullopt;
    std::string name = ncname();
    // The colon is taken only with a name directly behind it; in "a::b" the name ends at "a".
    if (peek(0) == ':' && is_name_start(peek(1))) {
      ++i_;
      name += ":" + ncname();
    }
    return name;
  }

  // What follows a name, blanks skipped, without consuming it.
  char next_significant(std::size_t& at) const {
    at = i_;
    while (at < s_.size() && is_space(s_[at])) ++at;
    return at < s_.size() ? s_[at] : '\0';
  }

  // Decides a name's kind from the token before it and the characters after it. False makes the
  // whole query invalid.
  bool name_token() {
    std::string name = ncname();
    if (operator_expected()) {
      // Two operands in a row, as in "a b", fail here because "b" is no operator name.
      if (name != "and" && name != "or" && name != "mod" && name != "div") return false;
      push(Kind::Operator, name);
      return true;
    }
    if (peek(0) == ':' && peek(1) == '*') {
      i_ += 2;
      push(Kind::NameTest, name + ":*");
      return true;
    }
    bool prefixed = false;
    if (peek(0) == ':' && is_name_start(peek(1))) {
      ++i_;
      name += ":" + ncname();
      prefixed = true;
    }
    std::size_t at;
    // Blanks may separate a name from its "(" or "::", so "text ()" is still a node type.
    char next = next_significant(at);
    if (next == '(') {
      bool node_type = !prefixed && (name == "comment" || name == "text" || name == "processing-instruction" || name == "node");
      push(node_type ? Kind::NodeType : Kind::FunctionName, name);
    } else if (next == ':' && at + 1 < s_.size() && s_[at + 1] == ':') {
      if (prefixed) return false;
      push(Kind::AxisName, name);
    } else {
      push(Kind::NameTest, name);
    }
    return true;
  }

  // A view, not a copy: the query text must outlive the run. The tokens own their text.
  std::string_view s_;
  std::size_t i_ = 0;
  std::vector<Token> tokens_;
};

bool word_like(char c) { return is_name_char(c) || c == '*'; }

// Drops libxml2's error report; select_nodes learns of a failure from the result instead.
void silent(void*, xmlErrorPtr) {}

}  // namespace

std::optional<std::string> rewrite_query(std::string_view query) {
  auto tokens = Lexer(query).run();
  if (!tokens || tokens->empty()) return std::nullopt;
  std::string out;
  for (const Token& t : *tokens) {
    std::string piece = t.text;
    if (t.kind == Kind::NameTest && piece != "*") {
      auto colon = piece.find(':');
      if (colon != std::string::npos) {
        // "rdf:*" becomes *[starts-with(name(),'rdf:')]; keeping the colon stops it from matching
        // "rdfs:label". The "*" works on the attribute axis too, so "@dc:date" becomes
        // @*[name()='dc:date']. Name characters include no quote, so the literal cannot end early.
        if (piece.back() == '*') piece = "*[starts-with(name(),'" + piece.substr(0, colon + 1) + "')]";
        else piece = "*[name()='" + piece + "']";
      }
    }
    // Tokens that would run together ("a" "and" "b", "a" "-" "b") are kept apart; operator
    // names stand between blanks.
    const bool operator_name = t.kind == Kind::Operator && is_name_start(piece.front());
    if (!out.empty() && out.back() != ' ' && (operator_name || (word_like(out.back()) && word_like(piece.front()))))
      out += ' ';
    out += piece;
    if (operator_name) out += ' ';
  }
  return out;
}

std::optional<std::string_view> single_name_step(std::string_view query) {
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < query.size(); ++i) {
    const char c = query[i];
    // While no colon has been seen, colon + 1 wraps to 0, which coincides with i == 0. In
    // "dc:date" the colon is at 2, so index 3 must start a name.
    const bool starts_part = i == 0 || i == colon + 1;
    if (starts_part ? is_name_start(c) : is_name_char(c)) continue;
    if (c != ':' || starts_part || colon != std::string_view::npos) return std::nullopt;
    colon = i;
  }
  // "dc:" passes the loop, since nothing follows the colon to be tested. The result is a view into
  // the caller's text.
  if (query.empty() || query.back() == ':') return std::nullopt;
  return query;
}

xmlNodePtr first_child_named(xmlNodePtr context, std::string_view name) {
  // Without a prefix the name test selects elements of no namespace; with one, the written
  // name (the rewrite above).
  const bool prefixed = name.find(':') != std::string_view::npos;
  // A document passed as a node works here because libxml2's xmlDoc and xmlNode share their
  // leading fields, children among them.
  for (xmlNodePtr n = context->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && (prefixed || !n->ns) && has_qualified_name(n, name)) return n;
  return nullptr;
}

std::optional<std::vector<xmlNodePtr>> select_nodes(xmlDocPtr doc, xmlNodePtr context, std::u16string_view query) {
  auto rewritten = rewrite_query(utf16_to_utf8(query));
  if (!rewritten) return std::nullopt;
  QuietErrors quiet;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  if (!ctx) return std::nullopt;
  ctx->node = context;
  ctx->error = silent;
  xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(rewritten->c_str()), ctx);
  std::optional<std::vector<xmlNodePtr>> nodes;
  // A query such as "count(a)" yields a number and leaves nodes unset, while a node set without
  // members gives an empty vector.
  if (result && result->type == XPATH_NODESET) {
    nodes.emplace();
    if (xmlNodeSetPtr set = result->nodesetval) {
      for (int i = 0; i < set->nodeNr; ++i) {
        xmlNodePtr n = set->nodeTab[i];
        // libxml2 stores namespace nodes as xmlNs behind the same pointer type. Only the type
        // field may be read before they are sorted out.
        switch (n->type) {
          case XML_ELEMENT_NODE: case XML_ATTRIBUTE_NODE: case XML_TEXT_NODE: case XML_CDATA_SECTION_NODE:
          case XML_ENTITY_REF_NODE: case XML_PI_NODE: case XML_COMMENT_NODE: case XML_DOCUMENT_NODE:
            nodes->push_back(n);
            break;
          default:
            break;  // namespace and declaration nodes have no object
        }
      }
    }
  }
  // This frees the set, not the tree's nodes, so the collected pointers stay valid as long as the
  // tree keeps those nodes.
  if (result) xmlXPathFreeObject(result);
  xmlXPathFreeContext(ctx);
  return nodes;
}

}  // namespace platform::xml

// XPath 1.0 literals have no escapes. A value holding both quote kinds is therefore split at each
// apostrophe: a'b"c becomes concat('a',"'",'b"c').
std::u16string platform::xpath_literal(std::u16string_view value) {
  if (value.find(u'\'') == std::u16string_view::npos) return u"'" + std::u16string(value) + u"'";
  if (value.find(u'"') == std::u16string_view::npos) return u"\"" + std::u16string(value) + u"\"";
  std::u16string out = u"concat(";
  std::size_t start = 0;
  for (;;) {
    auto quote = value.find(u'\'', start);
    // An apostrophe at either end gives an empty piece '', which concat accepts.
    out += u"'" + std::u16string(value.substr(start, quote == std::u16string_view::npos ? quote : quote - start)) + u"'";
    if (quote == std::u16string_view::npos) break;
    out += u",\"'\",";
    start = quote + 1;
  }
  return out + u")";
}
