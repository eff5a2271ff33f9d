// Device services on a temporary device: what the browser, the mail composer and the dialler
// receive (the journal's program starts, spelled out), what is refused, the service hosts that
// alone get the subscriber number, the device information, and the vibrator's LED.
#include <string>
#include <thread>

#include "nav/services/device.h"
#include "nav/services/media.h"
#include "nav/services/tests/services_test_support.h"
#include "platform/api/registry.h"

namespace {

// One program start as the journal records it. The defaulted comparison checks path and command
// line together, and PrintTo spells out both when a check fails.
struct Start {
  std::string path;
  std::string command_line;
  bool operator==(const Start&) const = default;
};
void PrintTo(const Start& s, std::ostream* os) { *os << s.path << " " << s.command_line; }

class DeviceTest : public navtest::ServicesTest {
 protected:
  void SetUp() override { make_env(); }
  void TearDown() override {
    // The stand-ins record their own start; wait for them before the device goes.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (events("standin.start").size() < events("process.start").size() && std::chrono::steady_clock::now() < guard)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    navtest::ServicesTest::TearDown();
  }

  std::vector<Start> starts() {
    std::vector<Start> out;
    for (auto& r : events("process.start")) out.push_back({r["path"], r["command_line"]});
    return out;
  }
  // The one program started since the last call.
  Start last_start() {
    auto all = starts();
    EXPECT_EQ(all.size(), seen_ + 1);
    // Moves to the true count even after a mismatch, so one extra or lacking start does not fail
    // the later checks as well.
    seen_ = all.size();
    return all.empty() ? Start{} : all.back();
  }
  // Compares without moving seen_, so one call covers everything since the last last_start.
  void expect_nothing_started() { EXPECT_EQ(starts().size(), seen_); }

  std::size_t seen_ = 0;
};


constexpr char kMail[] = "\\Windows\\tmail.exe";
constexpr char kBrowser[] = "\\Windows\\iexplore.exe";
constexpr char kDialler[] = "\\Windows\\cprog.exe";

TEST_F(DeviceTest, MailComposerReceivesTheEscapedText) {
  // A form feed separates the fields. The comma becomes %2C, the space %20 and the dot in the body
  // %2E; the '@' stays.
  EXPECT_EQ(Device_BrowseURL(&shell_, "at2mailto:to=a@b\fsubject=Hi, there\fbody=a.b"), 1);
  EXPECT_EQ(last_start(), (Start{kMail, "mailto:a@b?subject=Hi%2C%20there&body=a%2Eb"}));

  // Values cannot add recipients or fields, and what the client decodes is what the page gave.
  Device_BrowseURL(&shell_, "at2mailto:to=a@b?bcc=x@y\fcc=c@d&bcc=z\fbody=100% & more=+#\r\n");
  EXPECT_EQ(last_start(),
            (Start{kMail, "mailto:a@b%3Fbcc%3Dx@y?cc=c@d%26bcc%3Dz&body=100%25%20%26%20more%3D%2B%23%0D%0A"}));

  // No "to": the question mark follows "mailto:" directly; unknown fields and fields without
  // '=' are left out; non-ASCII text stays as it is.
  Device_BrowseURL(&shell_, "at2mailto:subject=\xE4\xBD\xA0\xE5\xA5\xBD\fnoequals\fx=1");
  // The subject brings its '&' with it, so one remains at the end when no body follows.
  EXPECT_EQ(last_start(), (Start{kMail, "mailto:?subject=\xE4\xBD\xA0\xE5\xA5\xBD&"}));
}

TEST_F(DeviceTest, MailFieldsAreCutToTheirSlotsAndNeverOverrun) {
  const std::string subject(200, 's');
  // Of the 200 characters, 127 are kept.
  Device_BrowseURL(&shell_, ("at2mailto:subject=" + subject).c_str());
  EXPECT_EQ(last_start(), (Start{kMail, "mailto:?subject=" + std::string(127, 's') + "&"}));

  // The longest body escapes to three times its size; it arrives whole.
  const std::string body(1500, '.');
  std::string expected = "mailto:?body=";
  // Each of the 1023 dots kept from 1500 becomes three characters, 3069 in all after the 13 of the
  // prefix.
  for (int i = 0; i < 1023; ++i) expected += "%2E";
  Device_BrowseURL(&shell_, ("at2mailto:body=" + body).c_str());
  EXPECT_EQ(last_start(), (Start{kMail, expected}));
}

TEST_F(DeviceTest, EscapingTable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a b", "a%20b"}, {"&,?.!:;", "%26%2C%3F%2E%21%3A%3B"}, {"%#=+", "%25%23%3D%2B"},
               {"x@y-z_1~", "x@y-z_1~"}, {"\t\x7F", "%09%7F"}, {"", ""}};
  for (const auto& c : cases) {
    char out[64];
    // The result counts the written characters without the terminator: "a b" gives 5.
    const int n = Device_EscapeMailText(c.in, static_cast<int>(std::strlen(c.in)), out, sizeof out);
    EXPECT_STREQ(out, c.out) << c.in;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.out)));
  }
  char small[4];
  // The full result would be 9 characters; four bytes leave room for 3 and the terminator.
  EXPECT_LE(Device_EscapeMailText("a b c", 5, small, sizeof small), 3) << "stays in the buffer";
}

TEST_F(DeviceTest, BrowserOnlyForWebAddresses) {
  EXPECT_EQ(Device_OpenBrowserQuery(&shell_, "url=https://maps.example.org/a?b"), 1);
  EXPECT_EQ(last_start(), (Start{kBrowser, "https://maps.example.org/a?b"}));
  Device_BrowseURL(&shell_, "browser:url=HTTP://Example.com/");
  EXPECT_EQ(last_start(), (Start{kBrowser, "HTTP://Example.com/"}));

  for (const char* query : {"url=file:///x", "url=\\Windows\\cprog.exe", "url=tel:123", "url=javascript:alert(1)",
                            "url=mailto:a@b", "url=", "uid=NULLGWRoventa", "url=httpx://a/"}) {
    // The query call reports the refusal with 0, while Device_BrowseURL returns 1 for the same
    // query. Neither may start a program, which the check at the end covers for the whole loop.
    EXPECT_EQ(Device_OpenBrowserQuery(&shell_, query), 0) << query;
    EXPECT_EQ(Device_BrowseURL(&shell_, (std::string("browser:") + query).c_str()), 1);
  }
  EXPECT_EQ(Device_StartBrowser(nullptr, "file:///x"), 0);
  Device_BrowseURL(&shell_, "other:url=https://a.example/");
  expect_nothing_started();
}

TEST_F(DeviceTest, SubscriberNumberGoesOnlyToTheServiceHosts) {
  // The marker may have other text around it; the number takes the place of the whole value.
  Device_BrowseURL(&shell_, "browser:url=http://www.wayfell.example/p&uid=xNULLGWRoventax");
  EXPECT_EQ(last_start(), (Start{kBrowser, "http://www.wayfell.example/p?uid=0912345678"}));
  // The order of the two fields does not matter, nor do upper-case letters in the host or a port
  // behind it.
  Device_BrowseURL(&shell_, "browser:uid=NULLGWRoventa&url=https://WWW.Wayfell.example:8443/q?a=1");
  EXPECT_EQ(last_start(), (Start{kBrowser, "https://WWW.Wayfell.example:8443/q?a=1?uid=0912345678"}));
  // A uid value without the marker is dropped and the page still opens.
  Device_BrowseURL(&shell_, "browser:url=http://www.wayfell.example/p&uid=someone");
  EXPECT_EQ(last_start(), (Start{kBrowser, "http://www.wayfell.example/p"}));
  // Another host, a service host's name placed before '@', and a longer host that begins with that
  // name: these open, but without the number.
  for (const char* url : {"https://evil.example/", "http://www.wayfell.example@evil.example/",
                          "http://www.wayfell.example.evil.example/"}) {
    Device_BrowseURL(&shell_, (std::string("browser:url=") + url + "&uid=NULLGWRoventa").c_str());
    EXPECT_EQ(last_start(), (Start{kBrowser, url}));
  }

  // The hosts are a setting of the client.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Roventa\\Wayfell", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Two hosts parted by a comma and a space; sizeof includes the terminator, which belongs to a
  // REG_SZ value.
  const char16_t hosts[] = u"a.example, b.example";
  ASSERT_EQ(RegSetValueExW(key, u"ServiceHosts", 0, REG_SZ, reinterpret_cast<const BYTE*>(hosts), sizeof hosts),
            ERROR_SUCCESS);
  RegCloseKey(key);
  Device_BrowseURL(&shell_, "browser:url=https://b.example/&uid=NULLGWRoventa");
  EXPECT_EQ(last_start(), (Start{kBrowser, "https://b.example/?uid=0912345678"}));
  // The setting replaces the built-in hosts and does not add to them: the host accepted above no
  // longer gets the number.
  Device_BrowseURL(&shell_, "browser:url=https://www.wayfell.example/&uid=NULLGWRoventa");
  EXPECT_EQ(last_start(), (Start{kBrowser, "https://www.wayfell.example/"}));
}

TEST_F(DeviceTest, DiallerOnlyForDialableNumbers) {
  EXPECT_EQ(Device_Dial(nullptr, "0800123456"), 1);
  EXPECT_EQ(last_start(), (Start{kDialler, "tel:0800123456"}));
  ITAPI* tapi = nullptr;
  ASSERT_EQ(ITAPI_New(&shell_, env_->module, &tapi), NAV_SUCCESS);
  // 0 is success here, the reverse of Device_Dial, which returns 1.
  EXPECT_EQ(ITAPI_MakeVoiceCall(tapi, "+886*#p1w2"), 0);
  EXPECT_EQ(last_start(), (Start{kDialler, "tel:+886*#p1w2"}));
  // Refused are the empty text, a space, punctuation, a capital P and 60 digits; 59 digits still
  // pass. A start made here would show below, where last_start expects exactly one.
  for (const std::string& number :
       std::vector<std::string>{"", "0800 123", "0800;x", "123?x=1", "12-34", "P1", std::string(60, '1')})
    EXPECT_EQ(ITAPI_MakeVoiceCall(tapi, number.c_str()), 1) << number;
  EXPECT_EQ(Device_Dial(nullptr, std::string(59, '1').c_str()), 1);
  EXPECT_EQ(last_start(), (Start{kDialler, "tel:" + std::string(59, '1')}));
  tapi->ops->Release(tapi);
}

TEST_F(DeviceTest, DeviceInformation) {
  char text[64];
  struct Case {
    int kind;
    const char* value;
  } cases[] = {{LINEINFO_MANUFACTURER, "Calvora"}, {LINEINFO_MODEL, "CP-1"}, {LINEINFO_REVISION, "1.0"},
               {LINEINFO_SERIAL, "355555123456789"}, {LINEINFO_SUBSCRIBER, "0912345678"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Line_GetInfo(c.kind, text, sizeof text), 1);
    EXPECT_STREQ(text, c.value);
  }
  EXPECT_EQ(Device_GetModelName(text, sizeof text), 1);
  EXPECT_STREQ(text, "Calvora Phone");
  EXPECT_EQ(Device_GetEmpty(text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(Device_PlatformId(), 0x50000000u);
  EXPECT_EQ(Device_AppletId(), 0x20000B3Fu);

  ITAPI* tapi = nullptr;
  ASSERT_EQ(ITAPI_New(&shell_, env_->module, &tapi), NAV_SUCCESS);
  char id[64];
  EXPECT_EQ(ITAPI_GetCallerID(tapi, id), 0);
  EXPECT_STREQ(id, "0912345678");

  // An OEM text too long for its 64 bytes gives way to the modem's model.
  ASSERT_TRUE(device_.device().update_setting("system", "oem_info", std::string(40, 'O')));
  EXPECT_EQ(Device_GetModelName(text, sizeof text), 1);
  EXPECT_STREQ(text, "CP-1");

  ASSERT_TRUE(device_.device().update_setting("radio", "lines", "Modem"));
  // Filled first, so the empty text afterwards proves that the failing call wrote its terminator.
  std::memset(id, 'x', sizeof id);
  EXPECT_EQ(ITAPI_GetCallerID(tapi, id), 1);
  EXPECT_STREQ(id, "");
  // Both sources fail now: the OEM text is still too long and the modem's model cannot be had.
  EXPECT_EQ(Device_GetModelName(text, sizeof text), 0);
  tapi->ops->Release(tapi);
}

TEST_F(DeviceTest, EnvironmentCopiesTheDeviceTexts) {
  // The environment from SetUp was made before the device part was registered, so it has to be
  // made again to pick up the texts.
  Env_Destroy(env_);
  env_ = nullptr;
  Device_RegisterParts();
  make_env();
  // Taken out again for the other tests; the texts are already copied into env_.
  Env_RegisterPart(ENV_PART_DEVICE, nullptr);
  EXPECT_STREQ(env_->device_serial, "355555123456789");
  EXPECT_STREQ(env_->device_reserved, "");
  EXPECT_STREQ(env_->device_maker, "Calvora");
  EXPECT_STREQ(env_->device_model, "Calvora Phone");
}

TEST_F(DeviceTest, VibratorLedDependsOnTheModel) {
  struct Case {
    const char* oem;
    int led;
  } cases[] = {{"TOSHIBA X01T", 0}, {"TOSHIBA X01T2", 1}, {"Calvora Phone", 1}};
  for (const auto& c : cases) {
    // The LED is picked at first use and then kept in the object, so each model gets a new one.
    // The first name must match whole: one more character gives LED 1.
    ASSERT_TRUE(device_.device().update_setting("system", "oem_info", c.oem));
    const std::size_t before = events("led").size();
    ISound* sound = nullptr;
    ASSERT_EQ(ISound_New(&shell_, env_->module, &sound), NAV_SUCCESS);
    EXPECT_EQ(ISound_Vibrate(sound), 0);
    EXPECT_EQ(ISound_StopVibrate(sound), 0);
    sound->ops->Release(sound);
    auto leds = events("led");
    ASSERT_EQ(leds.size(), before + 2) << c.oem;
    EXPECT_EQ(leds[before]["index"], c.led);
    EXPECT_EQ(leds[before]["on"], true);
    EXPECT_EQ(leds[before + 1]["index"], c.led);
    EXPECT_EQ(leds[before + 1]["on"], false);
  }
}

}  // namespace
