// The local-content proxy with the stock-page package of the tests in the data folder and the
// gzip wrapper attached: what it answers itself (and that the server never hears of it), in
// which order its rules apply, and what goes on to the network.
#include <string>
#include <vector>

#include "nav/applet/res.h"
#include "nav/applet/web/tests/scripted_web.h"
#include "nav/applet/web/tests/web_chain_fixture.h"

using webchain::Call;

namespace {

// Puts the first byte lowest. The top byte is widened to unsigned before the shift, since shifting
// a set high bit into a signed int would overflow.
std::uint32_t le32(const char* p) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(p);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

class WebProxy : public webchain::WebChainTest {
 protected:
  void SetUp() override {
    WebChainTest::SetUp();
    // The proxy starts with no web object attached; each test that needs the network attaches
    // gzip_ itself. The leading number is ignored by WebProxy_New.
    ASSERT_EQ(WebProxy_New(4, shell_, module_, &proxy_), NAV_SUCCESS);
    ASSERT_EQ(GzipWeb_New(shell_, module_, &gzip_), NAV_SUCCESS);
  }
  void TearDown() override {
    // Both objects go before the base TearDown, because the proxy's release still gives back its
    // references to the shell and the module.
    Nav_ReleaseAndClear(proxy_);
    Nav_ReleaseAndClear(gzip_);
    WebChainTest::TearDown();
  }
  // Asks the proxy; a local answer is in place at once and its callback runs from the ring.
  int ask(Call& call, const std::string& url) {
    const std::vector<WebOpt> list = call.options();
    return IWebProxy_GetResponseV(proxy_, &call.response, &call.callback, url.c_str(), list.data());
  }
  // Checks the order of a local answer: the response is stored before the call returns, while the
  // callback is only queued through IShell_Resume and runs at the dispatch. The fatal assertion
  // leaves this helper only, not the calling test.
  void local(Call& call, const std::string& url) {
    EXPECT_EQ(ask(call, url), NAV_SUCCESS) << url;
    ASSERT_NE(call.response, nullptr) << url;
    EXPECT_FALSE(call.done);
    Env_DispatchEvents(env_);
    EXPECT_TRUE(call.done);
    EXPECT_EQ(call.info()->status, 200);
  }
  // Resource `id` of "mviewer.bar" behind its media header.
  std::string resource_picture(std::int32_t id) {
    // Cuts off a fixed 12 bytes, whereas the proxy takes the header's length from its first byte;
    // comparing the two results checks that they agree. An empty string means the resource did not
    // load.
    std::uint32_t size = 0;
    auto* block = static_cast<char*>(IShell_LoadResDataEx(shell_, RES_PACKAGE, id, RESTYPE_IMAGE_DATA, nullptr, &size));
    if (!block) return {};
    std::string out(block + 12, size - 12);
    IShell_FreeResData(shell_, block);
    return out;
  }

  IWebProxy* proxy_ = nullptr;
  IWeb* gzip_ = nullptr;
};

TEST_F(WebProxy, StockPagesIconsAndTheLogoAreAnsweredWithoutTheNetwork) {
  IWebProxy_SetWeb(proxy_, gzip_);
  const std::string stock = std::string(SOURCE_DIR) + "/nav/applet/tests/stockpage/";
  {
    Call call;
    // The slash at the end is passed on to the package lookup with the name, so this also checks
    // that the lookup accepts it.
    local(call, "file://init.xml/");
    EXPECT_EQ(call.body(), webchain::file_text(stock + "init.xml"));
    EXPECT_EQ(call.info()->content_type, nullptr) << "no picture suffix: the entry whole, no type";
  }
  {
    Call call;
    local(call, "file://sheet.png,3");
    EXPECT_STREQ(call.info()->content_type, "image/bmp");
    const std::string bmp = call.body();
    // 70 bytes of header and 32 of pixels make 102.
    ASSERT_EQ(bmp.size(), 70u + 8 * 4);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // Cell 3 is blue (0, 0, 248) in every pixel.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(le32(bmp.data() + 70 + 8 * i) & 0xFFFF, 0x8000u | (248 * 31 / 255)) << i;
  }
  {
    Call call;
    local(call, "file://sheet.png");
    EXPECT_STREQ(call.info()->content_type, "image/png");
    const std::string png = call.body();
    EXPECT_EQ(png.substr(1, 3), "PNG") << "the body starts behind the 12-byte media header";
    EXPECT_EQ(call.info()->length, png.size());
  }
  {
    Call call;
    local(call, "file://plainpic");
    EXPECT_EQ(call.info()->content_type, nullptr);
    EXPECT_EQ(call.body().substr(1, 3), "PNG") << "a picture under another name comes whole";
  }
  {
    Call call;
    local(call, "icon://3");
    EXPECT_STREQ(call.info()->content_type, "image/bmp");
    const std::string bmp = call.body();
    // The pixels start at 14 + 40 + 16 * 4 = 118, behind the two BMP headers and a palette of 16
    // colours. Each of the 16 rows takes 16 * 4 bits = 8 bytes, so the whole is 246 bytes.
    ASSERT_EQ(bmp.size(), 118u + 8 * 16);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // Offsets 18, 22 and 28 of a BMP hold width, height and bits per pixel, low byte first, so one
    // byte is enough for such small values.
    EXPECT_EQ(bmp[18], 16);
    EXPECT_EQ(bmp[22], 16);
    EXPECT_EQ(bmp[28], 4);
  }
  const std::string logo = resource_picture(8);
  ASSERT_FALSE(logo.empty());
  for (const char* url : {"file://logo", "file://logo/", "file://", "file://lo"}) {
    SCOPED_TRACE(url);
    Call call;
    local(call, url);
    EXPECT_STREQ(call.info()->content_type, "image/png");
    EXPECT_EQ(call.body(), logo);
  }
  // A web object was attached throughout, so an empty list shows that the local rules came first.
  EXPECT_TRUE(server_.requests().empty());
}

// The proxy serves where an IWeb is taken (the markup control's and the HTML viewers' web
// option): called through IWeb's table it answers as through its own.
TEST_F(WebProxy, AnswersThroughTheTableOfIWeb) {
  IWebProxy_SetWeb(proxy_, gzip_);
  // Goes through the common base because the proxy's interface does not derive from IWeb; the call
  // then depends on both tables having the same slots in the same places.
  auto* web = static_cast<IWeb*>(static_cast<IBase*>(proxy_));
  for (const bool variadic : {false, true}) {
    Call call;
    // These two slots return nothing, so success shows only in the response and the callback. A
    // null option list will do here, as a local answer never reads the options.
    if (variadic)
      NavOps<IWebOpsTable>(web)->GetResponse(web, &call.response, &call.callback, "icon://3", std::uint32_t{WOPT_END});
    else
      NavOps<IWebOpsTable>(web)->GetResponseV(web, &call.response, &call.callback, "icon://3", nullptr);
    ASSERT_NE(call.response, nullptr) << variadic;
    Env_DispatchEvents(env_);
    EXPECT_TRUE(call.done);
    EXPECT_STREQ(call.info()->content_type, "image/bmp");
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WebProxy, MappingsAnswerOnlyTheirOwnAddress) {
  // The server could answer the mapped address too, with another body, so a request that slipped
  // past the mapping would be noticed.
  server_.add_route("@path /a\nHTTP/1.1 200 OK\n\nfrom the server");
  server_.add_route("@path /ab\nHTTP/1.1 200 OK\n\nfrom the server");
  IWebProxy_SetWeb(proxy_, gzip_);
  // The proxy keeps the pointer and does not copy the bytes, so they must outlive the mappings and
  // the responses; hence static. The length 12 leaves out the terminator.
  static const char kMapped[] = "mapped bytes";
  const std::string base = server_.url("/a");
  ASSERT_EQ(IWebProxy_AddMapping(proxy_, base.c_str(), kMapped, 12, "text/plain"), NAV_SUCCESS);
  // A length of zero is valid as long as the data pointer is not null; only a null address or null
  // data is refused.
  ASSERT_EQ(IWebProxy_AddMapping(proxy_, "local://empty", kMapped, 0, nullptr), NAV_SUCCESS);
  EXPECT_EQ(IWebProxy_AddMapping(proxy_, nullptr, kMapped, 1, nullptr), NAV_EMISSINGARG);
  EXPECT_EQ(IWebProxy_AddMapping(proxy_, "x", nullptr, 1, nullptr), NAV_EMISSINGARG);
  for (const std::string& url : {base, base + "/"}) {
    Call call;
    local(call, url);
    EXPECT_EQ(call.body(), "mapped bytes");
    EXPECT_STREQ(call.info()->content_type, "text/plain");
  }
  {
    Call call;
    local(call, "local://empty");
    EXPECT_EQ(call.info()->length, 0u);
  }
  EXPECT_TRUE(server_.requests().empty());
  // One address is a character longer than the mapping and the other a character shorter. The
  // lengths must be equal after the slash is trimmed, so neither matches and both go to the
  // network.
  for (const std::string& url : {base + "b", base.substr(0, base.size() - 1)}) {
    Call call;
    EXPECT_EQ(ask(call, url), NAV_SUCCESS);
    // Each request finishes before the next is asked, which fixes the order of the server's list
    // checked below.
    ASSERT_TRUE(pump_until([&] { return call.done; }));
  }
  ASSERT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(server_.requests()[0].path(), "/ab");
  EXPECT_EQ(server_.requests()[1].path(), "/");

  // Another proxy takes the mappings over; its response outlives the proxy it came from.
  IWebProxy* other = nullptr;
  ASSERT_EQ(WebProxy_New(0, shell_, module_, &other), NAV_SUCCESS);
  // The address and type texts are copied into new records, but the data pointer is shared.
  ASSERT_EQ(IWebProxy_CopyMappings(other, proxy_), NAV_SUCCESS);
  Call copied;
  const std::vector<WebOpt> list = copied.options();
  EXPECT_EQ(IWebProxy_GetResponseV(other, &copied.response, &copied.callback, base.c_str(), list.data()), NAV_SUCCESS);
  // Gives up the test's reference only. The response's body holds another, which keeps the mapping
  // alive and with it the content type read below.
  other->ops->Release(other);
  Env_DispatchEvents(env_);
  EXPECT_TRUE(copied.done);
  EXPECT_STREQ(copied.info()->content_type, "text/plain");
  EXPECT_EQ(copied.body(), "mapped bytes");
}

TEST_F(WebProxy, OtherAddressesGoToTheAttachedWebObjectOrAreNotFound) {
  server_.add_route("@path /page\n@gzip\nHTTP/1.1 200 OK\nContent-Encoding: gzip\n\nnetwork page");
  {
    Call call;
    EXPECT_EQ(ask(call, server_.url("/page")), NAV_ENOTFOUND);
    EXPECT_EQ(call.response, nullptr);
    EXPECT_EQ(ask(call, "file://missing.htm"), NAV_ENOTFOUND) << "not in the package, nothing behind";
    // An empty address counts as success but gives neither a response nor a callback.
    EXPECT_EQ(ask(call, ""), NAV_SUCCESS);
    // An icon missing from an existing sheet ends the search at once, so no later rule is tried.
    EXPECT_EQ(ask(call, "icon://999"), NAV_ENOTFOUND) << "the sheet has no such icon";
    // Would run any callback queued by the four requests above; none may have been, since nothing
    // was delivered.
    Env_DispatchEvents(env_);
    EXPECT_FALSE(call.done);
  }
  IWebProxy_SetWeb(proxy_, gzip_);
  Call call;
  EXPECT_EQ(ask(call, server_.url("/page")), NAV_SUCCESS);
  ASSERT_TRUE(pump_until([&] { return call.done; }));
  EXPECT_EQ(call.body(), "network page");
  ASSERT_EQ(server_.requests().size(), 1u);
  // The test's options ask for no encoding, so this header comes from the wrapper, and the body
  // above arrives already unpacked.
  EXPECT_EQ(server_.requests()[0].header("Accept-Encoding"), "gzip");
}

TEST_F(WebProxy, ADamagedPackageSendsFileAddressesOnToTheNextRule) {
  std::vector<std::uint8_t> package = data_file("stockpage.db");
  package.resize(package.size() / 3);
  put_data_file("stockpage.db", package);
  // The last entry is past the cut.
  static const char kPage[] = "mapped lines";
  // A file address can reach the mappings because a failed package lookup falls through. The logo
  // rule does not take it either: 19 characters are more than its 11.
  ASSERT_EQ(IWebProxy_AddMapping(proxy_, "file://rqheader.txt", kPage, 12, "text/plain"), NAV_SUCCESS);
  Call mapped;
  local(mapped, "file://rqheader.txt/");
  EXPECT_EQ(mapped.body(), "mapped lines");
  Call missing;
  // With no mapping for this address and no web object attached, the last rule is reached and
  // nothing is found.
  EXPECT_EQ(ask(missing, "file://sheet.png,3"), NAV_ENOTFOUND);
  EXPECT_EQ(data_file("stockpage.db"), package) << "the package is only read";
}

TEST_F(WebProxy, SetWebReleasesTheObjectAttachedBefore) {
  scripted::ScriptedWeb first(shell_), second(shell_);
  IWebProxy_SetWeb(proxy_, &first);
  // One reference is the test's own and the other the proxy's.
  EXPECT_EQ(first.refs, 2);
  IWebProxy_SetWeb(proxy_, &second);
  EXPECT_EQ(first.refs, 1);
  EXPECT_EQ(second.refs, 2);
  const WebOpt none[] = {{WOPT_END, 0}};
  EXPECT_EQ(NavOps<IWebProxyOps>(proxy_)->AddOpt(proxy_, none), NAV_SUCCESS) << "forwarded";
  // Detaching is needed as well as tested: both objects live on this test's stack, while the proxy
  // is released later, in TearDown.
  IWebProxy_SetWeb(proxy_, nullptr);
  EXPECT_EQ(second.refs, 1);
  // Option calls are only passed on, so without an attached object they fail.
  EXPECT_EQ(NavOps<IWebProxyOps>(proxy_)->AddOpt(proxy_, none), NAV_EFAILED);
}

TEST_F(WebProxy, MakeLocalResponseRunsTheReleaseWhenTheBodyGoes) {
  // Static, so that the captureless lambda can reach it and still convert to a plain function
  // pointer; the reset covers repeated runs in one process.
  static int released = 0;
  released = 0;
  IWebResponse* r = WebProxy_MakeLocalResponse(proxy_, "abc", 3, "text/plain", [](void*) { ++released; }, nullptr);
  ASSERT_NE(r, nullptr);
  WebRespInfo* info = IWebResponse_GetInfo(r);
  EXPECT_EQ(info->status, 200);
  EXPECT_EQ(info->word6, -1);
  EXPECT_EQ(info->extra, nullptr);
  WebOpt out{};
  EXPECT_EQ(NavOps<IWebResponseOps>(r)->GetOpt(r, 1, 0, &out), NAV_EFAILED) << "through its option set";
  EXPECT_EQ(released, 0);
  // The last reference to the response takes the body source with it, and the source runs the
  // release function, once.
  r->ops->Release(r);
  EXPECT_EQ(released, 1);
  // Without a proxy there is no shell to make the body source from, so the function calls the
  // release itself before returning null. Callers therefore never free the data after a failure.
  EXPECT_EQ(WebProxy_MakeLocalResponse(nullptr, "abc", 3, nullptr, [](void*) { ++released; }, nullptr), nullptr);
  EXPECT_EQ(released, 2) << "no response: the data is let go at once";
}

}  // namespace
