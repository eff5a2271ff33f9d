// The stock-page checks: the package of the tests (serial "0000000005") is valid and gives both
// serials, received serials decide when the pages are outdated, a missing or damaged package is
// not used (and stays on disk), and a serial entry that is not ten digits counts as none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nav/applet/core/tests/core_fixture.h"
#include "nav/package/package.h"

namespace {

using namespace coretest;

// Drives the stock-page calls on a running applet and reads the outcome back from the applet
// record. SetUp starts the applet first, so a test writes a package to the device's
// "Nav/stockpage.db" afterwards and calls StockPage_Open or StockPage_Verify again on the same
// record. Opening sets the stored and the received serial together; receive then changes only the
// received one, which is what StockPage_IsOutdated compares with the stored one.
class StockChecks : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    start();
  }
  static std::string serial(const StockSerial& s) { return std::string(s.digits, s.digits + s.length); }
  // Copies ten bytes without a terminator, so the argument must hold at least ten characters; the
  // length is set so that serial() reads all of them back.
  void receive(const char* digits) {
    std::memcpy(app_->receivedSerial.digits, digits, 10);
    app_->receivedSerial.length = 10;
  }
  std::vector<std::uint8_t> fixture() const {
    std::ifstream in(STOCKPAGE_FIXTURE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void put_db(const std::vector<std::uint8_t>& bytes) {
    device_.write_file("Nav/stockpage.db", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  std::vector<std::uint8_t> db() const {
    const std::string text = device_.read_file("Nav/stockpage.db");
    return {text.begin(), text.end()};
  }
};

TEST_F(StockChecks, ValidPackageAndItsSerial) {
  put_stock_package();
  EXPECT_EQ(StockPage_Verify(app_), 1);
  EXPECT_EQ(StockPage_Open(app_), 1);
  EXPECT_EQ(app_->stockPageValid, 1);
  EXPECT_EQ(app_->stockPageClean, 1);
  EXPECT_EQ(serial(app_->storedSerial), "0000000005");
  EXPECT_EQ(serial(app_->receivedSerial), "0000000005");
  EXPECT_EQ(StockPage_IsOutdated(app_), 0) << "nothing is downloaded until a higher serial comes";
  struct Case {
    const char* received;
    int outdated;
  } cases[] = {{"0000000006", 1}, {"0000000005", 0}, {"0000000004", 0}, {"0000000015", 1}, {"1000000000", 1}};
  // Only the received serial changes; the stored one stays 0000000005. 0000000004 must give 0, so
  // being different is not enough. 0000000015 ends in the same digit and 1000000000 in a lower
  // one, so the whole number has to be compared.
  for (const Case& c : cases) {
    receive(c.received);
    EXPECT_EQ(StockPage_IsOutdated(app_), c.outdated) << c.received;
  }
  EXPECT_EQ(StockPage_LoadSerial(nullptr), 0);
  EXPECT_EQ(StockPage_Open(nullptr), 0);
}

TEST_F(StockChecks, MissingOrDamagedPackageIsNotUsed) {
  // Without a package the stored serial becomes all zeros and the received one all nines, so the
  // received one is higher and the pages count as outdated.
  EXPECT_EQ(StockPage_Open(app_), 0) << "no package";
  EXPECT_EQ(app_->stockPageValid, 0);
  EXPECT_EQ(serial(app_->storedSerial), "0000000000");
  EXPECT_EQ(serial(app_->receivedSerial), "9999999999");
  EXPECT_EQ(StockPage_IsOutdated(app_), 1) << "the first page starts the download";
  EXPECT_EQ(StockPage_LoadSerial(app_), 1);
  EXPECT_EQ(serial(app_->storedSerial), "0000000000");
  EXPECT_EQ(serial(app_->receivedSerial), "9999999999");

  // One flipped data byte (in the serial's own data).
  std::vector<std::uint8_t> bytes = fixture();
  const std::string digits = "0000000005";
  const auto at = std::search(bytes.begin(), bytes.end(), digits.begin(), digits.end());
  ASSERT_NE(at, bytes.end());
  // The last of the ten digits goes from 5 to 6. The entry is still a well-formed serial and the
  // size is unchanged, so only a check of the content can reject it.
  at[9] = '6';
  put_db(bytes);
  EXPECT_EQ(StockPage_Verify(app_), 0);
  EXPECT_EQ(StockPage_Open(app_), 0);
  EXPECT_EQ(app_->stockPageValid, 0);
  EXPECT_EQ(serial(app_->storedSerial), "0000000000");
  EXPECT_EQ(db(), bytes) << "left on disk for the download to replace";
  // A cut package fails as well.
  bytes = fixture();
  bytes.resize(bytes.size() / 2);
  put_db(bytes);
  EXPECT_EQ(StockPage_Open(app_), 0);
}

TEST_F(StockChecks, SerialEntryThatIsNotTenDigitsCountsAsNone) {
  struct Case {
    const char* name;
    std::string entry;
    // All zeros stands for no serial, and then all nines are expected as received. With extra text
    // after ten digits the first ten count: "0000000042 and a note" gives 0000000042 for both
    // serials.
    const char* stored;
  } cases[] = {
      {"nine digits", "000000005", "0000000000"},
      {"a letter", "00000000x5", "0000000000"},
      {"a blank", " 000000005", "0000000000"},
      {"ten digits and more", "0000000042 and a note", "0000000042"},
  };
  for (const Case& c : cases) {
    nav::package::Writer w;
    const std::string page = "<html>page</html>";
    w.add("page.htm", std::vector<std::uint8_t>(page.begin(), page.end()));
    w.add("SERIALNO_T", std::vector<std::uint8_t>(c.entry.begin(), c.entry.end()));
    put_db(w.finish());
    // A bad serial entry does not make the package invalid: opening still gives 1, and only the
    // serials fall back.
    EXPECT_EQ(StockPage_Open(app_), 1) << c.name;
    EXPECT_EQ(serial(app_->storedSerial), c.stored) << c.name;
    EXPECT_EQ(serial(app_->receivedSerial), std::string(c.stored) == "0000000000" ? "9999999999" : c.stored) << c.name;
  }
  // A valid package without the entry.
  nav::package::Writer w;
  w.add("page.htm", std::vector<std::uint8_t>{'x'});
  put_db(w.finish());
  EXPECT_EQ(StockPage_Open(app_), 1);
  EXPECT_EQ(serial(app_->storedSerial), "0000000000");
  EXPECT_EQ(StockPage_IsOutdated(app_), 1);
}

}  // namespace
