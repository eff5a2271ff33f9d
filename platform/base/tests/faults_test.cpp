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
  load_fault_line("file.open:\\Storage Card\\Nav\\mviewer.bar", "5");
  EXPECT_FALSE(injected_fault("file.open", u"\\other.txt"));
  EXPECT_EQ(injected_fault("file.open", u"\\STORAGE CARD\\nav\\MVIEWER.BAR"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(injected_fault("file.open", u"\\Storage Card\\Nav\\mviewer.bar"), ERROR_ACCESS_DENIED);  // until cleared
  EXPECT_FALSE(injected_fault("registry.set", u"\\Storage Card\\Nav\\mviewer.bar"));
  clear_faults();
  load_fault_line("serial.open", "55,1");
  EXPECT_EQ(injected_fault("serial.open"), 55u);
  EXPECT_FALSE(injected_fault("serial.open"));
  load_fault_line("serial.open", "garbage");
  EXPECT_FALSE(injected_fault("serial.open"));
}
