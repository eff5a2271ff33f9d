/*
 * Drives the telephony line calls against a temporary device whose radio settings decide which
 * lines exist and what they report. Tests that need particular lines write the setting before
 * Session starts, while registration is changed under an already open line. Session holds the
 * application handle and shuts it down on destruction. Because each test declares its device
 * before its session, the session ends first. Expected results are mostly tables of cases run
 * through one loop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/api/extapi.h"
#include "platform/api/sync.h"
#include "platform/api/tapi.h"
#include "platform/base/faults.h"
#include "platform/testing/temp_device.h"

namespace {

// Owns one line application for the length of a test. A test that has already shut the handle
// down, or whose start failed, sets app to null so the destructor does not shut it down again.
struct Session {
  HLINEAPP app = nullptr;
  DWORD devices = 0;
  LINEINITIALIZEEXPARAMS params{};

  // dwTotalSize must be filled in before the call. The event option asks for notifications through
  // an event handle, which comes back in params.Handles.hEvent.
  LONG start() {
    params.dwTotalSize = sizeof params;
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    DWORD version = TAPI_CURRENT_VERSION;
    return lineInitializeEx(&app, nullptr, nullptr, u"TapiTest", &devices, &version, &params);
  }
  ~Session() {
    if (app) lineShutdown(app);
  }

  // Returns the marker <error> when the call fails, so a bad device id can be checked by comparing
  // strings. The name's size is in bytes with its terminator, hence the halving and the minus one.
  std::u16string line_name(DWORD id) {
    std::vector<BYTE> buffer(1316);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
    caps->dwTotalSize = static_cast<DWORD>(buffer.size());
    if (lineGetDevCaps(app, id, 0x00020000, 0, caps) != 0) return u"<error>";
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + caps->dwLineNameOffset),
                          caps->dwLineNameSize / 2 - 1);
  }

  // The defaults form a combination the line accepts. On failure the handle is null and the reason
  // is available only through result.
  HLINE open(DWORD id, DWORD privileges = LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER,
             DWORD media = LINEMEDIAMODE_DATAMODEM | LINEMEDIAMODE_INTERACTIVEVOICE, LONG* result = nullptr) {
    HLINE line = nullptr;
    LONG r = lineOpen(app, id, &line, 0x00020000, 0, 0, privileges, media, nullptr);
    if (result) *result = r;
    return r == 0 ? line : nullptr;
  }
};

TEST(Tapi, RegistrationStateFollowsTheProfile) {
  platform::test::TempDevice dev;
  // "Roaming" beside "roaming" shows that case is ignored, and "sideways" that an unrecognised
  // word gives the unknown state and not an error.
  struct Case {
    const char* text;
    DWORD state;
  } cases[] = {{"home", LINEREGSTATUS_HOME},           {"roaming", LINEREGSTATUS_ROAM},
               {"Roaming", LINEREGSTATUS_ROAM},        {"denied", LINEREGSTATUS_DENIED},
               {"unregistered", LINEREGSTATUS_UNREGISTERED}, {"attempting", LINEREGSTATUS_ATTEMPTING},
               {"digital", LINEREGSTATUS_DIGITAL},     {"analog", LINEREGSTATUS_ANALOG},
               {"sideways", LINEREGSTATUS_UNKNOWN}};
  Session s;
  ASSERT_EQ(s.start(), 0);
  ASSERT_EQ(s.devices, 1u);
  HLINE line = s.open(0);
  ASSERT_NE(line, nullptr);
  for (const auto& c : cases) {
    // The line stays open while the setting changes, so each query has to read the current profile
    // and not a state remembered from lineOpen.
    ASSERT_TRUE(dev.device().update_setting("radio", "registration", c.text));
    DWORD state = 0;
    EXPECT_EQ(lineGetRegisterStatus(line, &state), 0);
    EXPECT_EQ(state, c.state) << c.text;
  }
  EXPECT_EQ(lineClose(line), 0);
  DWORD state = 0;
  EXPECT_EQ(lineGetRegisterStatus(line, &state), LINEERR_INVALLINEHANDLE);
  EXPECT_EQ(lineClose(line), LINEERR_INVALLINEHANDLE);
}

TEST(Tapi, LinesOfTheProfileWithTheirNamesAndExtension) {
  platform::test::TempDevice dev;
  // Device ids follow the order of this list, and the blank after the comma is not part of the
  // name: id 0 is the modem, id 1 the cellular line, and id 2 is past the end.
  ASSERT_TRUE(dev.device().update_setting("radio", "lines", "IrDA Modem, Cellular Line"));
  Session s;
  ASSERT_EQ(s.start(), 0);
  ASSERT_EQ(s.devices, 2u);
  EXPECT_EQ(s.line_name(0), u"IrDA Modem");
  EXPECT_EQ(s.line_name(1), u"Cellular Line");
  EXPECT_EQ(s.line_name(2), u"<error>");

  DWORD ext = 0;
  // Only the cellular line has an extension to negotiate. The range 0x10000 to 0x10001 yields its
  // highest version, whereas a range starting at 0x20000 lies wholly above it.
  EXPECT_EQ(lineNegotiateExtVersion(s.app, 0, 0x00020000, 0x10000, 0x10001, &ext), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(lineNegotiateExtVersion(s.app, 1, 0x00020000, 0x10000, 0x10001, &ext), 0);
  EXPECT_EQ(ext, EXTENSION_VERSION_HIGH);
  EXPECT_EQ(lineNegotiateExtVersion(s.app, 1, 0x00020000, 0x20000, 0x20001, &ext), LINEERR_INCOMPATIBLEEXTVERSION);

  // The other line has no registration state to tell.
  HLINE irda = s.open(0, LINECALLPRIVILEGE_MONITOR, 0);
  ASSERT_NE(irda, nullptr);
  DWORD state = 0;
  EXPECT_EQ(lineGetRegisterStatus(irda, &state), LINEERR_OPERATIONUNAVAIL);
}

TEST(Tapi, VersionNegotiation) {
  platform::test::TempDevice dev;
  Session s;
  ASSERT_EQ(s.start(), 0);
  // The answer is the highest version both sides support: asking for 0x00010000 to 0x00030000
  // gives 0x00020002, while a range of just 0x00020000 gives that version. Ranges entirely above
  // or entirely below what is supported fail.
  struct Case {
    DWORD low, high;
    LONG result;
    DWORD version;
  } cases[] = {{0x00010003, 0x00020002, 0, 0x00020002}, {0x00020000, 0x00020000, 0, 0x00020000},
               {0x00010000, 0x00030000, 0, 0x00020002}, {0x00030000, 0x00030001, LINEERR_INCOMPATIBLEAPIVERSION, 0},
               {0x00010000, 0x00010002, LINEERR_INCOMPATIBLEAPIVERSION, 0}};
  for (const auto& c : cases) {
    DWORD version = 0;
    LINEEXTENSIONID id{};
    EXPECT_EQ(lineNegotiateAPIVersion(s.app, 0, c.low, c.high, &version, &id), c.result) << std::hex << c.low;
    if (c.result == 0) {
      EXPECT_EQ(version, c.version);
      EXPECT_NE(id.dwExtensionID0, 0u);  // the cellular line has an extension
    }
  }
  DWORD version = 0;
  LINEEXTENSIONID id{};
  // The version range is acceptable here, so the failure comes from the device id alone: the
  // default profile has one line, id 0.
  EXPECT_EQ(lineNegotiateAPIVersion(s.app, 5, 0x00010003, 0x00020002, &version, &id), LINEERR_BADDEVICEID);
}

TEST(Tapi, CapabilitiesInASmallRecordNameTheNeededSize) {
  platform::test::TempDevice dev;
  Session s;
  ASSERT_EQ(s.start(), 0);
  // Four spare bytes are too few for the name, which takes 14 characters with the terminator, or
  // 28 bytes. The 0xCC fill makes a partly written name visible.
  std::vector<BYTE> buffer(sizeof(LINEDEVCAPS) + 4, 0xCC);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
  caps->dwTotalSize = static_cast<DWORD>(buffer.size());
  ASSERT_EQ(lineGetDevCaps(s.app, 0, 0x00020000, 0, caps), 0);
  EXPECT_EQ(caps->dwNeededSize, sizeof(LINEDEVCAPS) + sizeof(u"Cellular Line"));
  EXPECT_EQ(caps->dwUsedSize, sizeof(LINEDEVCAPS));
  EXPECT_EQ(caps->dwLineNameSize, 0u);
  EXPECT_EQ(caps->dwLineNameOffset, 0u);
  EXPECT_EQ(buffer[sizeof(LINEDEVCAPS)], 0xCC);  // nothing written past what was used

  // One byte less than the fixed part turns the short answer into an error, since there is no
  // longer room for the record that would report the needed size.
  caps->dwTotalSize = sizeof(LINEDEVCAPS) - 1;
  EXPECT_EQ(lineGetDevCaps(s.app, 0, 0x00020000, 0, caps), LINEERR_STRUCTURETOOSMALL);
  EXPECT_EQ(s.line_name(0), u"Cellular Line");
}

TEST(Tapi, OpenChecksPrivilegesAndMediaModes) {
  platform::test::TempDevice dev;
  Session s;
  ASSERT_EQ(s.start(), 0);
  // Owner privilege needs a media mode the line supports, while monitor and none accept 0. None
  // cannot be combined with owner, and an empty or unknown privilege value is refused.
  struct Case {
    DWORD privileges, media;
    LONG result;
  } cases[] = {
      {LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM | LINEMEDIAMODE_INTERACTIVEVOICE, 0},
      {LINECALLPRIVILEGE_MONITOR, 0, 0},
      {LINECALLPRIVILEGE_NONE, 0, 0},
      {LINECALLPRIVILEGE_OWNER, 0, LINEERR_INVALMEDIAMODE},
      {LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_AUTOMATEDVOICE, LINEERR_INVALMEDIAMODE},
      {LINECALLPRIVILEGE_NONE | LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM, LINEERR_INVALPRIVSELECT},
      {0, 0, LINEERR_INVALPRIVSELECT},
      {0x80, 0, LINEERR_INVALPRIVSELECT},
  };
  for (const auto& c : cases) {
    // Starts at 1, a value no case expects, so a result that was never stored cannot pass for
    // success.
    LONG result = 1;
    HLINE line = s.open(0, c.privileges, c.media, &result);
    EXPECT_EQ(result, c.result) << c.privileges << "/" << c.media;
    if (line) {
      EXPECT_EQ(lineClose(line), 0);
    }
  }
}

TEST(Tapi, ShutdownClosesLinesAndTheEvent) {
  platform::test::TempDevice dev;
  Session s;
  ASSERT_EQ(s.start(), 0);
  ASSERT_NE(s.params.Handles.hEvent, nullptr);
  // A zero timeout only polls: right after the start the event exists but nothing has signalled
  // it.
  EXPECT_EQ(WaitForSingleObject(s.params.Handles.hEvent, 0), WAIT_TIMEOUT);
  HLINE line = s.open(0);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(lineShutdown(s.app), 0);
  DWORD state = 0;
  // Shutting down the application also invalidates the lines opened through it, without a
  // lineClose for each. The application handle itself is refused from then on.
  EXPECT_EQ(lineGetRegisterStatus(line, &state), LINEERR_INVALLINEHANDLE);
  EXPECT_EQ(lineShutdown(s.app), LINEERR_INVALAPPHANDLE);
  EXPECT_EQ(lineOpen(s.app, 0, &line, 0x00020000, 0, 0, LINECALLPRIVILEGE_MONITOR, 0, nullptr), LINEERR_INVALAPPHANDLE);
  s.app = nullptr;
}

TEST(Tapi, InjectedInitialisationFailureIsAnswered) {
  platform::test::TempDevice dev;
  // The fault table carries DWORD codes, so the negative LONG error is cast on the way in and must
  // come back as the same LONG from start().
  platform::inject_fault("line.initialize", static_cast<DWORD>(LINEERR_NODEVICE), 1);
  Session s;
  EXPECT_EQ(s.start(), LINEERR_NODEVICE);
  s.app = nullptr;
  // Removes the fault so that the second session shows initialisation working again after a
  // failure.
  platform::clear_faults();
  Session again;
  EXPECT_EQ(again.start(), 0);
}

}  // namespace
