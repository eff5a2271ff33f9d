// The applet wrapper: the record's header, its three operations and its last release; and the
// set-up of the sub-records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nav/applet/core/tests/core_fixture.h"

namespace {

using namespace coretest;

// Passing sizeof(Probe) as the record size makes room for one field behind the header, which shows
// whether that extra space is zero-filled and kept between events.
struct Probe : AppletHeader {
  int value;
};

// The log lives outside the record, so what the free hook writes during the last release can still
// be read once the record is gone. It is shared by the whole process, so a test clears it before
// counting on its contents.
std::vector<std::string>& events() {
  static std::vector<std::string> e;
  return e;
}

// Casts from the interface to the header and then to the probe, which holds only for records made
// with at least sizeof(Probe) bytes. Only code 7 answers 1, so the caller can tell that the
// handler's own result comes back through IApplet_HandleEvent.
int probe_handler(IApplet* applet, std::uint16_t code, std::uint16_t wparam, std::uintptr_t) {
  auto* p = static_cast<Probe*>(static_cast<AppletHeader*>(applet));
  events().push_back("event " + std::to_string(code) + "," + std::to_string(wparam) + " value " + std::to_string(p->value));
  return code == 7 ? 1 : 0;
}

void probe_free(AppletHeader* header) {
  auto* p = static_cast<Probe*>(header);
  // The free hook still has the display, the shell and the module.
  events().push_back(std::string("free ") + (p->display && p->shell && p->module ? "with objects" : "without"));
}

class AppletRecordTest : public CoreTest {};

TEST_F(AppletRecordTest, HeaderOperationsAndLastRelease) {
  start();
  events().clear();
  IApplet* applet = nullptr;
  ASSERT_EQ(AppletRecord_New(sizeof(Probe), 0x01013284, env_->shell, Env_GetModule(env_), probe_handler, probe_free, &applet), 1);
  auto* p = static_cast<Probe*>(static_cast<AppletHeader*>(applet));
  EXPECT_EQ(p->clsid, 0x01013284u);
  EXPECT_EQ(p->refs, 1);
  EXPECT_EQ(p->shell, env_->shell);
  EXPECT_EQ(p->module, Env_GetModule(env_));
  ASSERT_NE(p->display, nullptr) << "the display is made with the record";
  EXPECT_EQ(p->value, 0) << "the record is zero-filled";
  p->value = 5;
  EXPECT_EQ(IApplet_HandleEvent(applet, 7, 3, 0), 1);
  EXPECT_EQ(IApplet_HandleEvent(applet, 8, 0, 0), 0);
  // The count goes from 1 to 2 and back to 1. That release must not run the free hook, which the
  // exact event list below confirms by having no "free" entry.
  EXPECT_EQ(applet->ops->AddRef(applet), 2u);
  EXPECT_EQ(applet->ops->Release(applet), 1u);
  EXPECT_EQ(events(), (std::vector<std::string>{"event 7,3 value 5", "event 8,0 value 5"}));
  // This release takes the count to 0 and ends the record, so from here on only the log may be
  // read, not p or applet.
  EXPECT_EQ(applet->ops->Release(applet), 0u);
  EXPECT_EQ(events().back(), "free with objects");
}

TEST_F(AppletRecordTest, MissingArgumentsMakeNoRecord) {
  start();
  // Starts as a non-null pointer that is never dereferenced, so the null check after the first
  // failed call proves that the output was cleared and not merely left alone.
  IApplet* applet = reinterpret_cast<IApplet*>(this);
  EXPECT_EQ(AppletRecord_New(sizeof(Probe), 1, nullptr, Env_GetModule(env_), probe_handler, nullptr, &applet), 0);
  EXPECT_EQ(applet, nullptr);
  EXPECT_EQ(AppletRecord_New(sizeof(Probe), 1, env_->shell, nullptr, probe_handler, nullptr, &applet), 0);
  EXPECT_EQ(AppletRecord_New(sizeof(Probe), 1, env_->shell, Env_GetModule(env_), probe_handler, nullptr, nullptr), 0);
  // No handler and no free hook: events answer 0 and the release still frees.
  ASSERT_EQ(AppletRecord_New(0, 1, env_->shell, Env_GetModule(env_), nullptr, nullptr, &applet), 1);
  // The record above was requested with size 0, smaller than its own header, and still has to take
  // events and a release.
  EXPECT_EQ(IApplet_HandleEvent(applet, 1, 0, 0), 0);
  EXPECT_EQ(applet->ops->Release(applet), 0u);
}

TEST_F(AppletRecordTest, SubRecordsPointBackAndPageStateTakesTheBaseUrl) {
  start();
  EXPECT_EQ(app_->areas->owner, app_);
  EXPECT_EQ(app_->map->owner, app_);
  EXPECT_EQ(app_->page->owner, app_);
  EXPECT_STREQ(app_->page->baseUrl, "http://www.wayfell.example/");
  EXPECT_EQ(app_->page->rect.dx, 240);
  EXPECT_EQ(app_->page->rect.dy, 320);
  // The start images: the four area parts, the busy image configured in the screen areas.
  ASSERT_EQ(images_loaded_, 1);
  for (IImage* image : app_->areaImages) EXPECT_NE(image, nullptr);
  ASSERT_NE(app_->busyImage, nullptr);
  EXPECT_EQ(app_->areas->busyFrameWidth, 100);
  EXPECT_EQ(app_->areas->busyFrameCount, 4);
  EXPECT_EQ(app_->areas->busyFrameTime, 300);
  EXPECT_EQ(app_->areas->busyHeight, 24);
  EXPECT_EQ(app_->areas->areaValue, 1);
  // The images are already loaded at this point, so this checks that a repeated load also reports
  // success.
  EXPECT_EQ(Applet_LoadStartImages(app_), 1);
  EXPECT_EQ(call_texts(), std::vector<std::string>{"ScreenAreas_Load()"});
}

}  // namespace
