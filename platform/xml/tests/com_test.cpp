// Automation strings, variants and their conversions, COM start and end, object creation,
// reference counting and interface queries.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/xml/tests/dom_test_support.h"

namespace platform::test {
namespace {

// A BSTR stores its length ahead of the characters, and SysStringLen reads that count without
// looking for a terminator. Three char16_t units give 3 characters and 6 bytes; the terminator at
// s[3] is outside both counts.
TEST(Bstr, LengthsTerminatorsAndNull) {
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(3u, SysStringLen(s));
  EXPECT_EQ(6u, SysStringByteLen(s));
  EXPECT_EQ(u'\0', s[3]);
  SysFreeString(s);

  const char16_t with_nul[] = {u'a', u'\0', u'b'};
  // The explicit count carries the copy past the embedded null. A copy that stopped at the first
  // null would give length 1 and lose the b.
  BSTR n = SysAllocStringLen(with_nul, 3);
  EXPECT_EQ(3u, SysStringLen(n));
  EXPECT_EQ(u'b', n[2]);
  SysFreeString(n);

  // A null source with a length asks for a zeroed buffer. The loop runs to index 4 inclusive so
  // that the terminator is checked as well.
  BSTR zeroed = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(4u, SysStringLen(zeroed));
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(u'\0', zeroed[i]);
  SysFreeString(zeroed);

  // A null BSTR stands for the empty string: its length is 0 and freeing it does nothing, so
  // callers need no null check.
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
  EXPECT_EQ(0u, SysStringLen(nullptr));
  SysFreeString(nullptr);
}

// The returned variant owns its new string, so whoever receives it must pass it to VariantClear
// once.
VARIANT text_variant(const char16_t* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}
VARIANT i4_variant(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
VARIANT bool_variant(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1 and not 1, which is why the table below expects a true value to convert to
  // "i4:-1".
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
VARIANT r8_variant(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}
// Sets the tag and no value, which is enough for VT_EMPTY and VT_NULL, or any type whose value is
// never read.
VARIANT of_type(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}

// The converted value as text, for comparison.
std::string shown(const VARIANT& v) {
  // The prefix keeps the type in the comparison, so an integer 12 and a string "12" differ.
  // std::to_string prints a double with six decimals, hence "r8:2.500000" for 2.5.
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_NULL: return "null";
    case VT_I4: return "i4:" + std::to_string(v.lVal);
    case VT_I2: return "i2:" + std::to_string(v.iVal);
    case VT_UI1: return "ui1:" + std::to_string(v.bVal);
    case VT_UI4: return "ui4:" + std::to_string(v.ulVal);
    case VT_I8: return "i8:" + std::to_string(v.llVal);
    case VT_R8: return "r8:" + std::to_string(v.dblVal);
    // A boolean that is neither -1 nor 0 shows as "bool:?", so a conversion that stored 1 for true
    // would fail the test.
    case VT_BOOL: return v.boolVal == VARIANT_TRUE ? "bool:true" : v.boolVal == VARIANT_FALSE ? "bool:false" : "bool:?";
    case VT_BSTR: return "bstr:" + u8(v.bstrVal);
    default: return "vt" + std::to_string(v.vt);
  }
}

TEST(Variant, ChangeTypeTable) {
  struct Case {
    // A factory and not a finished variant: the string is allocated when the case runs, and the
    // loop that made it also clears it.
    std::function<VARIANT()> make;
    VARTYPE to;
    USHORT flags;
    HRESULT hr;
    std::string expected;  // for failures: the source unchanged
  };
  // Several rows sit on a limit. 2147483648 is one more than a LONG holds, while -2147483648 still
  // fits. 9007199254740993 is 2^53 + 1, which a double cannot represent, so a conversion to VT_I8
  // by way of a double would end in 992. The -2.5 row shows that rounding half to even holds for
  // negative numbers too.
  const Case cases[] = {
      {[] { return text_variant(u"12"); }, VT_I4, 0, S_OK, "i4:12"},
      {[] { return text_variant(u"  -7 "); }, VT_I4, 0, S_OK, "i4:-7"},
      {[] { return text_variant(u"+40"); }, VT_I4, 0, S_OK, "i4:40"},
      {[] { return text_variant(u"12.5"); }, VT_I4, 0, S_OK, "i4:12"},  // half to even
      {[] { return text_variant(u"13.5"); }, VT_I4, 0, S_OK, "i4:14"},
      {[] { return text_variant(u"1e3"); }, VT_I4, 0, S_OK, "i4:1000"},
      {[] { return text_variant(u"abc"); }, VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
      {[] { return text_variant(u"12px"); }, VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
      {[] { return text_variant(u""); }, VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
      {[] { return text_variant(u"2147483648"); }, VT_I4, 0, DISP_E_OVERFLOW, ""},
      {[] { return text_variant(u"-2147483648"); }, VT_I4, 0, S_OK, "i4:-2147483648"},
      {[] { return text_variant(u"300"); }, VT_UI1, 0, DISP_E_OVERFLOW, ""},
      {[] { return text_variant(u"-1"); }, VT_UI4, 0, DISP_E_OVERFLOW, ""},
      {[] { return text_variant(u"9007199254740993"); }, VT_I8, 0, S_OK, "i8:9007199254740993"},
      {[] { return text_variant(u"2.5"); }, VT_R8, 0, S_OK, "r8:2.500000"},
      {[] { return text_variant(u"True"); }, VT_BOOL, 0, S_OK, "bool:true"},
      {[] { return text_variant(u"0"); }, VT_BOOL, 0, S_OK, "bool:false"},
      {[] { return text_variant(u"maybe"); }, VT_BOOL, 0, DISP_E_TYPEMISMATCH, ""},
      {[] { return i4_variant(-5); }, VT_BSTR, 0, S_OK, "bstr:-5"},
      {[] { return i4_variant(70000); }, VT_I2, 0, DISP_E_OVERFLOW, ""},
      {[] { return i4_variant(7); }, VT_R8, 0, S_OK, "r8:7.000000"},
      {[] { return r8_variant(0.25); }, VT_BSTR, 0, S_OK, "bstr:0.25"},
      {[] { return r8_variant(-2.5); }, VT_I4, 0, S_OK, "i4:-2"},
      {[] { return bool_variant(true); }, VT_BSTR, 0, S_OK, "bstr:-1"},
      {[] { return bool_variant(true); }, VT_BSTR, VARIANT_ALPHABOOL, S_OK, "bstr:True"},
      {[] { return bool_variant(true); }, VT_I4, 0, S_OK, "i4:-1"},
      {[] { return of_type(VT_EMPTY); }, VT_I4, 0, S_OK, "i4:0"},
      {[] { return of_type(VT_EMPTY); }, VT_BSTR, 0, S_OK, "bstr:"},
      {[] { return of_type(VT_NULL); }, VT_I4, 0, DISP_E_TYPEMISMATCH, ""},
      {[] { return of_type(VT_NULL); }, VT_BSTR, 0, DISP_E_TYPEMISMATCH, ""},
      {[] { return i4_variant(3); }, VT_UNKNOWN, 0, DISP_E_BADVARTYPE, ""},
  };
  for (const Case& c : cases) {
    VARIANT src = c.make();
    // Taken before the conversion so that the source can be compared with itself afterwards, on
    // success and on failure.
    const std::string before = shown(src);
    VARIANT dest;
    VariantInit(&dest);
    HRESULT hr = VariantChangeType(&dest, &src, c.flags, c.to);
    EXPECT_EQ(c.hr, hr) << before << " to " << c.to;
    // The expected text is read for successes alone. After a failure the destination must still be
    // empty, as VariantInit left it.
    if (SUCCEEDED(c.hr)) EXPECT_EQ(c.expected, shown(dest)) << before;
    else EXPECT_EQ("empty", shown(dest)) << before;
    EXPECT_EQ(before, shown(src));
    VariantClear(&dest);
    VariantClear(&src);
  }
}

TEST(Variant, ChangeTypeInPlaceReplacesTheString) {
  VARIANT v = text_variant(u"12");
  // Source and destination are the same variant, so the text has to be read before the string is
  // released. Afterwards v holds a plain integer and needs no VariantClear.
  ASSERT_EQ(S_OK, VariantChangeType(&v, &v, 0, VT_I4));
  EXPECT_EQ(VT_I4, v.vt);
  EXPECT_EQ(12, v.lVal);
  // A failed in-place conversion keeps the value.
  VARIANT w = text_variant(u"x");
  EXPECT_EQ(DISP_E_TYPEMISMATCH, VariantChangeType(&w, &w, 0, VT_I4));
  EXPECT_EQ("bstr:x", shown(w));
  VariantClear(&w);
}

TEST(Variant, CopyAndClearOwnTheirStrings) {
  VARIANT a = text_variant(u"value");
  VARIANT b;
  VariantInit(&b);
  ASSERT_EQ(S_OK, VariantCopy(&b, &a));
  // Different pointers show a deep copy. With a shared string, clearing a would leave b pointing
  // at freed memory.
  EXPECT_NE(a.bstrVal, b.bstrVal);
  VariantClear(&a);
  EXPECT_EQ(VT_EMPTY, a.vt);
  EXPECT_EQ("bstr:value", shown(b));
  VariantClear(&b);
}

TEST(Com, InitialisationCountsPerThreadAndModel) {
  // COM initialisation is counted per thread, so the sequence runs on a new thread that starts
  // with a count of zero.
  std::thread([] {
    IXMLDOMDocument* doc = nullptr;
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                                                    reinterpret_cast<void**>(&doc)));
    EXPECT_EQ(nullptr, doc);
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    // S_FALSE is still a success and adds to the count, so it needs its own CoUninitialize. The
    // refused change of model below adds nothing, which leaves two calls to balance.
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DOMDocument, nullptr, 0x17, IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc)));
    // The raw pointer is released by hand while COM is still initialised on this thread.
    doc->Release();
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                                                    reinterpret_cast<void**>(&doc)));
  }).join();

  // Once a thread is in the multithreaded model, the others may create objects too.
  ComScope com;
  // This thread never calls CoInitializeEx. Its creation relies on the scope above, which stays in
  // place until the join.
  std::thread([] {
    ComRef<IXMLDOMDocument> doc;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, doc.put_void()));
  }).join();
}

TEST(Com, CreateInstanceRefusals) {
  ComScope com;
  const CLSID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  ComRef<IUnknown> obj;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(other, nullptr, CLSCTX_ALL, IID_IUnknown, obj.put_void()));
  EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr));
  // The class is known but its object lacks the requested interface, which gives a different error
  // from an unknown class.
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMNodeList, obj.put_void()));
  EXPECT_FALSE(obj);
  // A context that leaves out in-process servers gets the same answer as an unregistered class.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_REMOTE_SERVER, IID_IUnknown, obj.put_void()));
  auto doc = new_document();
  // Any live object will do as the outer unknown; a non-null one is what asks for aggregation.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_DOMDocument, doc.get(), CLSCTX_ALL, IID_IUnknown, obj.put_void()));
}

TEST(Com, InterfacesOfEachNodeKind) {
  ComScope com;
  // One small text supplies a document, an element, an attribute and a text node to query.
  auto doc = document_from("<a x='1'>t<!--c--></a>");
  EXPECT_TRUE(doc.as<IXMLDOMNode>());
  EXPECT_TRUE(doc.as<IUnknown>());
  EXPECT_FALSE(doc.as<IXMLDOMElement>());
  auto root = root_of(doc.get());
  EXPECT_TRUE(root.as<IXMLDOMElement>());
  EXPECT_FALSE(root.as<IXMLDOMAttribute>());
  EXPECT_FALSE(root.as<IXMLDOMDocument>());
  auto attr = select_one(root.get(), "@x");
  ASSERT_TRUE(attr);
  EXPECT_TRUE(attr.as<IXMLDOMAttribute>());
  EXPECT_FALSE(attr.as<IXMLDOMElement>());
  auto text = select_one(root.get(), "text()");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text.as<IXMLDOMNode>());
  EXPECT_FALSE(text.as<IXMLDOMElement>());
  // Starts as a non-null value so that the check below proves a refused query writes null to the
  // out pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, root->QueryInterface(IID_IXMLDOMNodeList, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_POINTER, root->QueryInterface(IID_IUnknown, nullptr));
}

TEST(Com, NodesKeepTheirDocumentAlive) {
  ComScope com;
  // The item and the list are declared outside the block so that they outlive the test's own
  // reference to the document.
  ComRef<IXMLDOMNode> item;
  ComRef<IXMLDOMNodeList> list;
  {
    auto doc = document_from("<Result Code='0'><Item V='1'>one</Item><Item V='2'>two</Item></Result>");
    item = select_one(doc.get(), "//Item[2]");
    ASSERT_EQ(S_OK, doc->selectNodes(u"/Result/Item", list.put()));
    // Loading another text into the document leaves the nodes of the first one as they were.
    VARIANT_BOOL ok;
    ASSERT_EQ(S_OK, doc->loadXML(u"<Other/>", &ok));
  }
  ASSERT_TRUE(item);
  EXPECT_EQ("two", text_of(item.get()));
  EXPECT_EQ("2", attribute_of(item.get(), "V"));
  // An absolute path starts at the root of the item's own tree, so the first Item is still found
  // after the document took another text.
  EXPECT_EQ("Item", name_of(select_one(item.get(), "/Result/Item[1]").get()));
  ComRef<IXMLDOMDocument> owner;
  ASSERT_EQ(S_OK, item->get_ownerDocument(owner.put()));
  // The owner is reached through the item's tree: its root is Result and not Other, the text
  // loaded last.
  EXPECT_EQ("Result", name_of(root_of(owner.get()).get()));
  EXPECT_EQ(2u, items_of(list.get()).size());
}

}  // namespace
}  // namespace platform::test

// No ComScope here: turning text into ids works without COM being initialised. The mixed case of
// the text also shows that hex digits are read in either case.
TEST(ComIds, ClassIdsFromTheirText) {
  CLSID id{};
  ASSERT_EQ(CLSIDFromString(u"{FAF34F21-07C7-449e-8E77-F03B7538192D}", &id), S_OK);
  const CLSID expected = {0xFAF34F21, 0x07C7, 0x449E, {0x8E, 0x77, 0xF0, 0x3B, 0x75, 0x38, 0x19, 0x2D}};
  EXPECT_TRUE(IsEqualCLSID(id, expected));
  // Braces, dashes, digits and the end of the text are all checked; a refused text gives zero.
  for (const char16_t* bad : std::initializer_list<const char16_t*>{u"FAF34F21-07C7-449e-8E77-F03B7538192D", u"{FAF34F21-07C7-449e-8E77-F03B7538192D}x",
                              u"{FAF34F21-07C7-449e-8E77-F03B7538192}", u"{FAF34F21-07C7_449e-8E77-F03B7538192D}",
                              u"{FAF34F2G-07C7-449e-8E77-F03B7538192D}", u"", nullptr}) {
    // Refilled before each attempt, so the zero id seen afterwards must come from the refused call
    // and not from an earlier round.
    id = expected;
    EXPECT_EQ(CLSIDFromString(bad, &id), CO_E_CLASSSTRING);
    EXPECT_TRUE(IsEqualCLSID(id, CLSID{}));
  }
  IID iid{};
  EXPECT_EQ(IIDFromString(u"{00000001-0000-0000-C000-000000000046}", &iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, IID_IClassFactory));
  // The same kind of bad text gives E_INVALIDARG here, where CLSIDFromString answers
  // CO_E_CLASSSTRING.
  EXPECT_EQ(IIDFromString(u"{x}", &iid), E_INVALIDARG);
}
