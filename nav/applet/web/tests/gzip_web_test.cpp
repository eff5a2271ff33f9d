// The gzip wrapper against the fixture server: what it asks for, what it inflates (whatever the
// case of the header), what reaches the caller's header handler, what a bad body gives, and a
// cancel in the middle of a request; with a scripted inner web object where a request must be
// held still.
#include <zlib.h>

#include <string>
#include <vector>

#include "nav/applet/web/tests/scripted_web.h"
#include "nav/applet/web/tests/web_chain_fixture.h"

using webchain::Call;

namespace {

// The tests build on a common fixture that supplies the shell, environment and local server; each
// starts a request through the wrapper, pumps events until the callback has run and inspects the
// recorded Call. Ordinary answers come from server routes. Where a request must stop between
// reads, a ScriptedWeb is put in the environment just while a wrapper is created, because the
// wrapper takes its inner object at that moment. This helper makes gzip bytes for routes and
// scripts that need exact control of the body.
std::string gzip_of(const std::string& text) {
  z_stream z{};
  // Window bits of 31 are 15 for the largest window plus 16 for a gzip header and trailer instead
  // of zlib's.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives enough room to finish in one deflate call, which the Z_STREAM_END check
  // relies on.
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Long and repetitive, so its compressed size differs clearly from the page's and a length taken
// from the wrong one would show.
std::string page_text() {
  std::string page = "<html><body>";
  for (int i = 0; i < 200; ++i) page += "line " + std::to_string(i) + " of the compressed page<br>";
  return page + "</body></html>";
}

class GzipWeb : public webchain::WebChainTest {
 protected:
  void SetUp() override {
    WebChainTest::SetUp();
    ASSERT_EQ(GzipWeb_New(shell_, module_, &web_), NAV_SUCCESS);
  }
  void TearDown() override {
    // The wrapper goes before the base fixture takes down what it was created with.
    Nav_ReleaseAndClear(web_);
    WebChainTest::TearDown();
  }
  // Without options the wrapper gets a null pointer, not an empty list; the two take different
  // paths. The list itself lives only for this call.
  void start(Call& call, const std::string& url, bool with_options = true) {
    const std::vector<WebOpt> list = call.options();
    NavOps<IWebOpsTable>(web_)->GetResponseV(web_, &call.response, &call.callback, url.c_str(),
                                            with_options ? list.data() : nullptr);
  }
  // True only if the callback ran; the response may still be null, so tests check it separately.
  bool fetch(Call& call, const std::string& path, bool with_options = true) {
    start(call, server_.url(path), with_options);
    return pump_until([&] { return call.done; });
  }
  // The body is set after parsing, so compressed or damaged bytes reach the server exactly as
  // given.
  void add_route(const std::string& head, const std::string& body) {
    fixture::Route route = fixture::parse_route(head + "\n");
    route.body = body;
    server_.add_route(route);
  }
  // Also true when no headers were recorded at all, so it proves something only beside a check
  // that others arrived.
  static bool hidden(const Call& call) {
    for (auto& [name, value] : call.headers)
      if (strcasecmp(name.c_str(), "Content-Length") == 0 || strcasecmp(name.c_str(), "Content-Encoding") == 0) return false;
    return true;
  }

  IWeb* web_ = nullptr;
};

TEST_F(GzipWeb, CompressedPagesArriveInflatedWhateverTheCaseOfTheHeader) {
  const std::string page = page_text();
  struct Case {
    const char* path;
    const char* head;
    std::int32_t status;
  };
  // The cases vary one thing at a time: a body without a stated length, an error status, and the
  // case of the header's name or value.
  const Case cases[] = {
      {"/plain", "@gzip\nHTTP/1.1 200 OK\nContent-Type: text/html\nContent-Encoding: gzip", 200},
      {"/nolength", "@gzip\n@length none\nHTTP/1.1 200 OK\nContent-Type: text/html\nContent-Encoding: gzip", 200},
      {"/missing", "@gzip\nHTTP/1.1 404 Not Found\nContent-Type: text/html\nContent-Encoding: gzip", 404},
      {"/lowername", "@gzip\nHTTP/1.1 200 OK\nContent-Type: text/html\nContent-encoding: gzip", 200},
      {"/uppervalue", "@gzip\nHTTP/1.1 200 OK\nContent-Type: text/html\nContent-Encoding: GZIP", 200},
      {"/allower", "@gzip\nHTTP/1.1 200 OK\nContent-Type: text/html\ncontent-encoding: gzip", 200},
  };
  for (const Case& c : cases) server_.add_route(std::string("@path ") + c.path + "\n" + c.head + "\nX-Kept: yes\n\n" + page);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Call call;
    ASSERT_TRUE(fetch(call, c.path));
    ASSERT_NE(call.response, nullptr);
    EXPECT_EQ(call.info()->status, c.status);
    // The length must be that of the inflated page, which the wrapper takes from the end of the
    // gzip data and not from the header.
    EXPECT_EQ(call.info()->length, page.size());
    EXPECT_STREQ(call.info()->content_type, "text/html");
    EXPECT_EQ(call.body(), page);
    EXPECT_TRUE(hidden(call));
    bool kept = false;
    for (auto& [name, value] : call.headers) kept |= name == "X-Kept" && value == "yes";
    EXPECT_TRUE(kept) << "other headers still reach the caller";
    EXPECT_FALSE(call.stages.empty()) << "and so do the status stages";
  }
  for (const auto& request : server_.requests()) EXPECT_EQ(request.header("Accept-Encoding"), "gzip") << request.line;
}

TEST_F(GzipWeb, UncompressedAnswersPassThroughWithTheLengthHidden) {
  server_.add_route("@path /text\nHTTP/1.1 200 OK\nContent-Type: text/plain\n\nplain words");
  // An encoding other than gzip leaves the body alone, yet its header is still withheld.
  server_.add_route("@path /other\nHTTP/1.1 200 OK\nContent-Encoding: identity\n\nas it is");
  Call text, other;
  ASSERT_TRUE(fetch(text, "/text"));
  ASSERT_TRUE(fetch(other, "/other"));
  EXPECT_EQ(text.body(), "plain words");
  EXPECT_EQ(other.body(), "as it is");
  EXPECT_TRUE(hidden(text));
  EXPECT_TRUE(hidden(other));
  // One request for each fetch: passing an answer through does not ask for it again.
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(GzipWeb, WithoutAnOptionListNothingIsAskedAndTheInnerResponseComesUnchanged) {
  const std::string page = page_text();
  server_.add_route("@path /g\n@gzip\nHTTP/1.1 200 OK\nContent-Encoding: gzip\n\n" + page);
  Call call;
  // With a null list the wrapper installs no handlers, so it does not learn of the encoding and
  // leaves the body compressed.
  ASSERT_TRUE(fetch(call, "/g", false));
  ASSERT_NE(call.response, nullptr);
  const std::string body = call.body();
  ASSERT_GE(body.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(body[0]), 0x1F) << "the compressed bytes as they came";
  EXPECT_EQ(static_cast<unsigned char>(body[1]), 0x8B);
  EXPECT_TRUE(call.headers.empty());
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].header("Accept-Encoding"), "");
}

TEST_F(GzipWeb, BodiesThatDoNotInflateGiveANullResponse) {
  std::string bad_crc = gzip_of(page_text());
  // The trailer is eight bytes, four of checksum and then four of size, so the sixth byte from the
  // end lies in the checksum and the size stays right.
  bad_crc[bad_crc.size() - 6] ^= 0x55;
  add_route("@path /crc\nHTTP/1.1 200 OK\nContent-Encoding: gzip", bad_crc);
  // An empty text compresses to 20 bytes: 10 of header, 2 of data and 8 of trailer. Keeping 18
  // cuts the size field in half.
  add_route("@path /short\nHTTP/1.1 200 OK\nContent-Encoding: gzip", gzip_of("").substr(0, 18));
  add_route("@path /empty\nHTTP/1.1 200 OK\nContent-Encoding: gzip", "");
  add_route("@path /garbage\nHTTP/1.1 200 OK\nContent-Encoding: gzip", "this is not compressed at all, just text");
  for (const char* path : {"/crc", "/short", "/empty", "/garbage"}) {
    SCOPED_TRACE(path);
    Call call;
    // The callback must run even though there is no response, or the caller would wait for good.
    ASSERT_TRUE(fetch(call, path));
    EXPECT_EQ(call.response, nullptr);
  }
}

TEST_F(GzipWeb, WithoutAnInnerWebObjectTheAnswerIsStatusMinusTwoThroughTheRing) {
  IWeb* saved = env_->web;
  // Cleared only while the wrapper is made, so that it finds no inner object, then put back for
  // the fixture.
  env_->web = nullptr;
  IWeb* lone = nullptr;
  ASSERT_EQ(GzipWeb_New(shell_, module_, &lone), NAV_SUCCESS);
  env_->web = saved;
  Call call;
  const std::vector<WebOpt> list = call.options();
  NavOps<IWebOpsTable>(lone)->GetResponseV(lone, &call.response, &call.callback, "http://127.0.0.1/", list.data());
  ASSERT_NE(call.response, nullptr);
  EXPECT_EQ(call.info()->status, -2);
  EXPECT_EQ(call.info()->body, nullptr);
  // The response is already in place, but the notification waits in the queue until the next
  // dispatch.
  EXPECT_FALSE(call.done);
  Env_DispatchEvents(env_);
  EXPECT_TRUE(call.done);
  WebOpt option{};
  EXPECT_EQ(NavOps<IWebOpsTable>(lone)->GetOpt(lone, 1, 0, &option), NAV_EFAILED);
  EXPECT_EQ(NavOps<IWebOpsTable>(lone)->AddOpt(lone, list.data()), NAV_EFAILED);
  void* same = nullptr;
  EXPECT_EQ(NavOps<IWebOpsTable>(lone)->QueryInterface(lone, CLSID_WEB, &same), NAV_SUCCESS);
  EXPECT_EQ(same, lone);
  // Gives back the reference that the successful query added; the object lives on for the next
  // query and goes with the second release.
  lone->ops->Release(lone);
  EXPECT_EQ(NavOps<IWebOpsTable>(lone)->QueryInterface(lone, CLSID_WEBUTIL, &same), NAV_ENOINTERFACE);
  lone->ops->Release(lone);
}

TEST_F(GzipWeb, ACancelWhileTheBodyIsCollectedDeliversNothing) {
  scripted::ScriptedWeb scripted(shell_);
  // The length of 40 only tests that the header is withheld; the scripted response reports the
  // real size of its body.
  scripted.script.headers = {{"Content-Encoding", "gzip"}, {"Content-Length", "40"}};
  scripted.script.body = gzip_of("held page");
  // The first read answers -2, and the source stores the wrapper's callback in waiting without
  // queueing it, so the request stays put.
  scripted.script.hold_body = true;
  IWeb* saved = env_->web;
  env_->web = &scripted;
  IWeb* wrapper = nullptr;
  ASSERT_EQ(GzipWeb_New(shell_, module_, &wrapper), NAV_SUCCESS);
  env_->web = saved;
  {
    Call call;
    const std::vector<WebOpt> list = call.options();
    NavOps<IWebOpsTable>(wrapper)->GetResponseV(wrapper, &call.response, &call.callback, "http://x/", list.data());
    Env_DispatchEvents(env_);  // the inner response arrives; the first read waits
    ASSERT_NE(scripted.last_source->waiting, nullptr);
    EXPECT_TRUE(call.headers.empty()) << "both headers are the wrapper's";
    ASSERT_NE(call.callback.cancel, nullptr);
    call.callback.cancel(&call.callback);
    EXPECT_EQ(scripted.live_sources, 0) << "the inner response went with the request";
    // A further dispatch would run anything the cancel had left in the queue.
    Env_DispatchEvents(env_);
    EXPECT_FALSE(call.done);
    EXPECT_EQ(call.response, nullptr);
  }
  // Held, then let go: the body is collected over several runs and inflated.
  {
    Call call;
    const std::vector<WebOpt> list = call.options();
    NavOps<IWebOpsTable>(wrapper)->GetResponseV(wrapper, &call.response, &call.callback, "http://x/", list.data());
    Env_DispatchEvents(env_);
    // Each request creates a new source, so this is the second one; the first went with the
    // cancel.
    scripted::HeldSource* source = scripted.last_source;
    ASSERT_NE(source->waiting, nullptr);
    source->hold = false;
    // The source only stored the callback, so the test queues it by hand. With hold off, later
    // reads queue themselves and one dispatch call carries the request to its end.
    IShell_Resume(shell_, source->waiting);
    Env_DispatchEvents(env_);
    EXPECT_TRUE(call.done);
    EXPECT_EQ(call.body(), "held page");
  }
  // The wrapper added its handlers and the gzip request to the caller's list, without the caller's.
  ASSERT_EQ(scripted.option_lists.size(), 2u);
  int headers = 0, contexts = 0;
  // The caller's list had a context of its own, so finding just one shows that it was replaced and
  // not joined.
  for (const WebOpt& o : scripted.option_lists[0]) {
    if (o.id == WOPT_HEADERS) {
      EXPECT_STREQ(reinterpret_cast<const char*>(o.value), "Accept-Encoding: gzip\r\n");
      ++headers;
    }
    if (o.id == WOPT_HANDLER_CTX) ++contexts;
  }
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(contexts, 1);
  wrapper->ops->Release(wrapper);
  // One is the count the scripted object starts with, so the references taken by the wrapper are
  // all returned.
  EXPECT_EQ(scripted.refs, 1) << "the wrapper let its inner object go";
}

TEST_F(GzipWeb, ACancelBeforeTheAnswerStopsTheRequest) {
  server_.add_route("@path /slow\n@gate hold 0\nHTTP/1.1 200 OK\nContent-Encoding: gzip\n\nbody");
  Call call;
  start(call, server_.url("/slow"));
  // Waits until the server has the request, so the cancel meets one that is under way and not one
  // still to be sent.
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(20)));
  ASSERT_NE(call.callback.cancel, nullptr);
  call.callback.cancel(&call.callback);
  // The held answer is let go after the cancel and the workers are waited for, so a late
  // completion would be queued before the checks below.
  server_.open_gate("hold");
  EXPECT_TRUE(Http_WaitForWorkers(20000));
  Env_DispatchEvents(env_);
  EXPECT_FALSE(call.done);
  EXPECT_EQ(call.response, nullptr);
}

TEST_F(GzipWeb, ResetKeepsTheEnvironmentsWebObject) {
  // The fetch that follows must still be inflated, which shows that the wrapper works through the
  // inner object it took during the reset.
  GzipWeb_Reset(web_);
  server_.add_route("@path /after\n@gzip\nHTTP/1.1 200 OK\nContent-Encoding: gzip\n\nafter reset");
  Call call;
  ASSERT_TRUE(fetch(call, "/after"));
  EXPECT_EQ(call.body(), "after reset");
}

}  // namespace
