// The rewriting of queries into tests on names as written.
#include <gtest/gtest.h>

#include "platform/api/xml.h"
#include "platform/xml/xpath_query.h"

namespace platform::xml {
namespace {

// Queries go in as text, and the tests compare the rewritten text, the refusal or the quoted
// literal that comes out. Elements in the tree carry names such as "dc:date" with no namespace, so
// a prefixed step has to become a comparison with name(), while unprefixed steps keep their
// meaning. Blanks are normalised on the way, so the expected text can differ from the input in
// spacing alone.
TEST(XPathRewrite, PrefixedNameTestsBecomeTestsOnTheWrittenName) {
  // A colon inside quotes is left alone, as in 'a:b'. In "* * *" the outer stars are name tests
  // and the middle one multiplies, told apart by position.
  const std::pair<const char*, const char*> cases[] = {
      {"/Result", "/Result"},
      {"/Result/TDate/T0", "/Result/TDate/T0"},
      {"//Opt[@ID='TXO']/O", "//Opt[@ID='TXO']/O"},
      {"pelmo/setup[@lang=1028]", "pelmo/setup[@lang=1028]"},
      {"param[@name='a:b'][@lang='9']", "param[@name='a:b'][@lang='9']"},
      {"dc:date", "*[name()='dc:date']"},
      {"//dc:date", "//*[name()='dc:date']"},
      {"rdf:RDF/item", "*[name()='rdf:RDF']/item"},
      {"@rdf:about", "@*[name()='rdf:about']"},
      {"child::dc:date[1]", "child::*[name()='dc:date'][1]"},
      {"item[ dc:date = 'x' ]", "item[*[name()='dc:date']='x']"},
      {"rdf:*", "*[starts-with(name(),'rdf:')]"},
      {"*", "*"},
      {"@*", "@*"},
      {"./image", "./image"},
      {"../x", "../x"},
      {"text()", "text()"},
      {"node ()", "node()"},
      {"a and b", "a and b"},
      {"a[@x=1 or@y=2]", "a[@x=1 or @y=2]"},
      {"a-b", "a-b"},
      {"a - b", "a - b"},
      {"2*3", "2 * 3"},
      {"* * *", "* * *"},
      {"count(item)div 2 mod 3", "count(item) div 2 mod 3"},
      {"and", "and"},  // an element named "and"
      {"item[.5 < 1]", "item[.5<1]"},
      {"$v", "$v"},
      {"a|b", "a|b"},
      {"x[@y!=\"it's\"]", "x[@y!=\"it's\"]"},
  };
  for (auto [in, out] : cases) {
    auto rewritten = rewrite_query(in);
    // Stops here on a refusal, because the next line reads the result.
    ASSERT_TRUE(rewritten) << in;
    EXPECT_EQ(out, *rewritten) << in;
  }
}

TEST(XPathRewrite, TextThatIsNotAQueryIsRefused) {
  // One level over the limit must be refused and exactly the limit accepted, which pins the
  // boundary from both sides.
  std::string deep(kMaxQueryNesting + 1, '(');
  deep += "a" + std::string(kMaxQueryNesting + 1, ')');
  std::string just_deep_enough(kMaxQueryNesting, '(');
  just_deep_enough += "a" + std::string(kMaxQueryNesting, ')');
  EXPECT_TRUE(rewrite_query(just_deep_enough));
  const std::string cases[] = {"", "   ", "'unterminated", "a[", "a]", "(a", "a # b", "a:b::c", "a!b", "x:", deep};
  for (const auto& q : cases) EXPECT_FALSE(rewrite_query(q)) << q;
}

TEST(XPathLiteral, QuotesWhateverTheValueHolds) {
  EXPECT_EQ(u"'plain'", xpath_literal(u"plain"));
  EXPECT_EQ(u"\"it's\"", xpath_literal(u"it's"));
  EXPECT_EQ(u"'say \"hi\"'", xpath_literal(u"say \"hi\""));
  // XPath 1.0 literals have no escapes, so a value with both kinds of quote is split at each
  // apostrophe and joined by concat: a, the apostrophe, then b"c.
  EXPECT_EQ(u"concat('a',\"'\",'b\"c')", xpath_literal(u"a'b\"c"));
  // Two apostrophes give three pieces, and the empty first and last ones are kept.
  EXPECT_EQ(u"concat('',\"'\",'\"',\"'\",'')", xpath_literal(u"'\"'"));
}

}  // namespace
}  // namespace platform::xml
