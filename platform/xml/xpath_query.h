// XPath queries over a tree whose names are as written (see xml_tree.h). A name test with a
// prefix ("dc:date", "rdf:*") would need a namespace binding in XPath; it is rewritten into a
// test on the written name (*[name()='dc:date']) and libxml2's XPath does the rest.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xml {

// Nesting of brackets and parentheses a query may have.
constexpr int kMaxQueryNesting = 64;

// The query with every prefixed name test rewritten; nullopt when the text is not an XPath
// expression (a literal without its closing quote, a character XPath does not know,
// unbalanced or too deep brackets).
std::optional<std::string> rewrite_query(std::string_view query);

// A query that is one step down to children of one name ("title", "dc:date") is answered by
// walking the children, with the same result as the XPath. The name, when the query is such a
// step; nothing for any other query.
std::optional<std::string_view> single_name_step(std::string_view query);
// The first child element of `context` (an element or the document) that the single name step
// `name` selects, or null.
xmlNodePtr first_child_named(xmlNodePtr context, std::string_view name);

// The nodes the query selects from `context`, in document order; nullopt when the query is
// invalid or does not evaluate to a node set.
std::optional<std::vector<xmlNodePtr>> select_nodes(xmlDocPtr doc, xmlNodePtr context, std::u16string_view query);

}  // namespace platform::xml
