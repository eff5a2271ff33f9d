// Documents used from several threads: each thread with documents of its own, and one
// document shared by readers while a writer edits it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/xml/tests/dom_test_support.h"

namespace platform::test {
namespace {

// Worker threads load, query and read documents while the main thread waits or edits, and they
// count wrong results in an atomic that is checked after all have been joined. In the first test
// four threads go through fifty documents each and share nothing but that counter. In the second,
// three readers query one list until the writer, the main thread, sets the done flag.
TEST(DomThreads, ThreadsLoadAndQueryTheirOwnDocuments) {
  ComScope com;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 50; ++i) {
        // V changes every round, so an answer left over from an earlier document is noticed.
        const std::string xml = "<Result Code='" + std::to_string(t) + "'><Item V='" + std::to_string(i) + "'/></Result>";
        auto doc = new_document();
        VARIANT_BOOL ok;
        if (doc->loadXML(u16(xml).c_str(), &ok) != S_OK) ++wrong;
        auto item = select_one(doc.get(), "/Result/Item");
        if (!item || attribute_of(item.get(), "V") != std::to_string(i)) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, wrong.load());
}

TEST(DomThreads, ReadersAndAWriterShareADocument) {
  ComScope com;
  auto doc = document_from("<list><item n='0'/></list>");
  auto list = root_of(doc.get());
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        auto items = select_all(list.get(), "item");
        // The list starts with one item and the writer appends before it removes, so no reader
        // should ever find it empty.
        if (items.empty()) ++wrong;
        for (auto& item : items) {
          if (attribute_of(item.get(), "n").empty()) ++wrong;
        }
        xml_of(list.get());
      }
    });
  }
  for (int i = 1; i <= 200; ++i) {
    ComRef<IXMLDOMElement> item;
    ASSERT_EQ(S_OK, doc->createElement(u"item", item.put()));
    // Set before the item joins the list, so that readers meet only items that already have their
    // n.
    ASSERT_EQ(S_OK, item->setAttribute(u"n", ScopedVariant(LONG{i})));
    ASSERT_EQ(S_OK, list->appendChild(item.as<IXMLDOMNode>().get(), nullptr));
    if (i % 3 == 0) {
      // XPath positions start at 1, so this is the oldest item left.
      auto first = select_one(list.get(), "item[1]");
      ASSERT_EQ(S_OK, list->removeChild(first.get(), nullptr));
    }
  }
  done = true;
  for (auto& th : readers) th.join();
  EXPECT_EQ(0, wrong.load());
  // One item at the start, 200 appended and 66 removed (200 / 3, rounded down) leave 135.
  EXPECT_EQ(135u, select_all(list.get(), "item").size());
}

}  // namespace
}  // namespace platform::test
