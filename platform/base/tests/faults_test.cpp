#include "platform/base/faults.h"

#include <gtest/gtest.h>

#include "platform/api/errors.h"

using namespace platform;

TEST(Faults, ArmedFaultsFireTheirCountThenStop) {
  clear_faults();
  EXPECT_FALSE(injected_fault("file.open"));
  inject_fault("file.open", ERROR_SHARING_VIOLATION, 2);
  EXPECT_EQ(injected_fault("file.open"), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(injected_fault("file.open", u"\\x"), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(injected_fault("file.open"));
  clear_faults();
}

TEST(Faults, SubjectNarrowsAFaultToOnePlace) {
  clear_faults();
  EXPECT_TRUE(load_fault_line("file.open:\\Storage Card\\Nav\\mviewer.bar", "5"));
  EXPECT_FALSE(injected_fault("file.open", u"\\other.txt"));
  EXPECT_EQ(injected_fault("file.open", u"\\STORAGE CARD\\nav\\MVIEWER.BAR"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(injected_fault("file.open", u"\\Storage Card\\Nav\\mviewer.bar"), ERROR_ACCESS_DENIED);  // until cleared
  EXPECT_FALSE(injected_fault("registry.set", u"\\Storage Card\\Nav\\mviewer.bar"));
  clear_faults();
  EXPECT_TRUE(load_fault_line("serial.open", "55,1"));
  EXPECT_EQ(injected_fault("serial.open"), 55u);
  EXPECT_FALSE(injected_fault("serial.open"));
}

TEST(Faults, AValueIsAnErrorAndACountAboveZeroOrNothingIsArmed) {
  struct Case {
    const char* value;
    std::optional<FaultValue> read;
  } cases[] = {
      {"5", FaultValue{5, -1}},  {"0x70, 2", FaultValue{0x70, 2}}, {" 112 ,1 ", FaultValue{112, 1}},
      {"garbage", std::nullopt}, {"0", std::nullopt},              {"5,0", std::nullopt},
      {"5,", std::nullopt},      {"5,x", std::nullopt},            {"-5", std::nullopt},
      {"5x", std::nullopt},      {"", std::nullopt},               {"99999999999", std::nullopt},
      {"5,2,1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = parse_fault_value(c.value);
    ASSERT_EQ(read.has_value(), c.read.has_value()) << c.value;
    if (read) {
      EXPECT_EQ(read->error, c.read->error) << c.value;
      EXPECT_EQ(read->times, c.read->times) << c.value;
    }
  }
  clear_faults();
  EXPECT_FALSE(load_fault_line("serial.open", "garbage"));
  EXPECT_FALSE(load_fault_line(":COM3", "5"));
  EXPECT_FALSE(injected_fault("serial.open"));
  EXPECT_FALSE(injected_fault("", u"COM3"));
}
