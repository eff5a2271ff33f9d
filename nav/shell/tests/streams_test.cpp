// The memory streams: reads and the read query, ownership of buffers, the utility's conversions
// and the readable notification.
#include <cstring>
#include <string>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/shell/streams.h"
#include "nav/shell/tests/shell_fixture.h"

using namespace shelltest;

namespace {

int released = 0;
void* released_with = nullptr;
// Counts the calls and keeps the last argument, so tests can check when the release function runs
// and what it is given. SetUp resets both for each test.
void on_release(void* data) {
  ++released;
  released_with = data;
}

// Creates an object through the shell and returns it with one reference that the caller must
// release. A failed creation is recorded but does not stop the test.
template <class T>
T* make(IShell* shell, std::uint32_t clsid) {
  void* object = nullptr;
  EXPECT_EQ(IShell_CreateInstance(shell, clsid, &object), NAV_SUCCESS);
  return static_cast<T*>(static_cast<IBase*>(object));
}

void release(IBase* object) {
  if (object) object->ops->Release(object);
}

// The buffer is kept small so that longer texts need several reads: "second one" comes as 7 bytes,
// then 3, and the 0 after that ends the loop.
std::string read_all(IBase* stream) {
  std::string out;
  char buffer[7];
  std::int32_t n;
  while ((n = AStream_Read(stream, buffer, sizeof buffer)) > 0) out.append(buffer, n);
  return out;
}

// Starts the environment in SetUp, so tests built on it cannot change settings_ beforehand.
class Streams : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    start();
    released = 0;
    released_with = nullptr;
    util_ = make<ISourceUtil>(shell_, CLSID_SOURCEUTIL);
  }
  void TearDown() override {
    // The utility is released while the environment still exists. The pointer may be null, because
    // a test may have released it already.
    release(util_);
    ShellTest::TearDown();
  }
  ISourceUtil* util_ = nullptr;
};

}  // namespace

TEST_F(Streams, ReadsCountsAndTheQuery) {
  static const char data[] = "abcd";
  ISource* source = nullptr;
  ASSERT_EQ(ISourceUtil_SourceFromMemory(util_, data, 4, on_release, nullptr, &source), NAV_SUCCESS);
  char buffer[16] = {};
  EXPECT_EQ(AStream_Read(source, buffer, 1), 1);
  // The query gives the number of bytes left: 4 - 1 = 3. A read of 10 then returns just those 3,
  // and later reads and queries return 0.
  EXPECT_EQ(AStream_Read(source, NAV_READ_QUERY, 0), 3);
  EXPECT_EQ(AStream_Read(source, NAV_READ_QUERY, 0), 3);  // the query moves nothing
  EXPECT_EQ(AStream_Read(source, buffer, 10), 3);
  EXPECT_EQ(std::string(buffer, 3), "bcd");
  EXPECT_EQ(AStream_Read(source, buffer, 10), 0);
  EXPECT_EQ(AStream_Read(source, NAV_READ_QUERY, 0), 0);
  // A negative count is answered with 0, the same as the end of the data.
  EXPECT_EQ(AStream_Read(source, buffer, -1), 0);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(NavOps<ISourceOps>(source)->QueryInterface(source, CLSID_BASE, &other), NAV_EFAILED);

  std::uint32_t size = 0;
  // Getting the caller's own address back shows that the source reads the memory in place, so that
  // memory must outlive the source.
  EXPECT_EQ(MemSource_GetBuffer(source, &size), reinterpret_cast<const std::uint8_t*>(data));
  EXPECT_EQ(size, 4u);  // the whole size, not what is left
  release(source);
  // The caller's buffer is not freed (ASan would see it), and the release function ran.
  EXPECT_EQ(released, 1);
}

TEST_F(Streams, OwnedBuffersAreFreedAndReplaced) {
  ISource* source = make<ISource>(shell_, CLSID_SOURCE);
  EXPECT_EQ(AStream_Read(source, NAV_READ_QUERY, 0), 0);  // made empty
  // The second Set replaces a buffer that the stream owns, so the first must be freed at that
  // point and the second at the final release. Each Set also starts reading from the beginning
  // again.
  for (const char* text : {"first", "second one"}) {
    // Allocated with the helper because the stream takes ownership. No terminator is stored, since
    // reads go by the size alone.
    auto* owned = static_cast<char*>(Helper_Malloc(std::strlen(text)));
    std::memcpy(owned, text, std::strlen(text));
    MemSource_Set(source, owned, static_cast<std::uint32_t>(std::strlen(text)), 0, nullptr, nullptr);
    EXPECT_EQ(read_all(source), text);
  }
  // LeakSanitizer checks that both owned buffers were freed.
  release(source);

  IPeek* peek = nullptr;
  // The fixture's address is passed as the data so that the check after the release can recognise
  // it.
  ASSERT_EQ(ISourceUtil_PeekFromMemory(util_, "peek", 4, on_release, this, &peek), NAV_SUCCESS);
  EXPECT_EQ(read_all(peek), "peek");
  EXPECT_EQ(NavOps<IPeekOps>(peek)->unused[0], nullptr);
  EXPECT_EQ(NavOps<IPeekOps>(peek)->unused[2], nullptr);
  release(peek);
  EXPECT_EQ(released_with, this);
}

TEST_F(Streams, MemAStreamOverACallersBuffer) {
  IMemAStream* stream = make<IMemAStream>(shell_, CLSID_MEMASTREAM);
  static const char data[] = "0123456789";
  // The last argument is the start position: 10 - 6 = 4 bytes are left to read.
  IMemAStream_Set(stream, data, 10, 6);
  EXPECT_EQ(AStream_Read(stream, NAV_READ_QUERY, 0), 4);
  EXPECT_EQ(read_all(stream), "6789");
  IMemAStream_SetEx(stream, data, 3, 0, on_release, nullptr);
  EXPECT_EQ(read_all(stream), "012");
  // Cancel neither drops the buffer nor runs the release function. That happens once, when the
  // last reference goes.
  NavOps<IMemAStreamOps>(stream)->Cancel(stream);
  EXPECT_EQ(released, 0);
  release(stream);
  EXPECT_EQ(released, 1);
}

TEST_F(Streams, ConversionsBetweenSourcesAndStreams) {
  ISource* source = nullptr;
  ASSERT_EQ(ISourceUtil_SourceFromMemory(util_, "hello world", 11, nullptr, nullptr, &source), NAV_SUCCESS);
  // Reads past "hello " so that the conversion starts at the source's current position and takes
  // only "world".
  char skip[6];
  AStream_Read(source, skip, 6);
  IMemAStream* first = nullptr;
  ASSERT_EQ(ISourceUtil_AStreamFromSource(util_, source, &first), NAV_SUCCESS);
  // The source is gone before its stream is read, so the stream cannot depend on it.
  release(source);

  ASSERT_EQ(ISourceUtil_SourceFromMemory(util_, "second", 6, nullptr, nullptr, &source), NAV_SUCCESS);
  IMemAStream* second = nullptr;
  ASSERT_EQ(ISourceUtil_AStreamFromSource(util_, source, &second), NAV_SUCCESS);
  release(source);
  // The first stream keeps its own copy after the second call and after the utility is gone.
  release(util_);
  util_ = nullptr;
  EXPECT_EQ(read_all(first), "world");
  EXPECT_EQ(read_all(second), "second");

  util_ = make<ISourceUtil>(shell_, CLSID_SOURCEUTIL);
  // Starts at position 1 of "abc", so the copy holds "bc". The conversion reads second to its end,
  // which the next conversion relies on.
  IMemAStream_Set(second, "abc", 3, 1);
  ISource* copy = nullptr;
  ASSERT_EQ(ISourceUtil_SourceFromAStream(util_, second, &copy), NAV_SUCCESS);
  EXPECT_EQ(read_all(copy), "bc");
  release(copy);

  // Nothing left: 2, and the out pointer is 0.
  copy = reinterpret_cast<ISource*>(1);
  EXPECT_EQ(ISourceUtil_SourceFromAStream(util_, second, &copy), NAV_ENOMEMORY);
  EXPECT_EQ(copy, nullptr);
  IMemAStream* none = reinterpret_cast<IMemAStream*>(1);
  // The stream first was emptied by read_all above, so this direction also has nothing to convert
  // and fails in the same way.
  EXPECT_EQ(ISourceUtil_AStreamFromSource(util_, reinterpret_cast<ISource*>(static_cast<IBase*>(first)), &none),
            NAV_ENOMEMORY);
  EXPECT_EQ(none, nullptr);
  release(first);
  release(second);
}

TEST_F(Streams, ReadableNotifiesThroughTheRing) {
  ISource* source = nullptr;
  ASSERT_EQ(ISourceUtil_SourceFromMemory(util_, "x", 1, nullptr, nullptr, &source), NAV_SUCCESS);
  int ran = 0;
  EnvCallback record{};
  record.notify = [](void* data) { ++*static_cast<int*>(data); };
  record.notify_data = &ran;
  // The record is local, which is enough here because it outlives the dispatch that uses it.
  ISource_Readable(source, &record);
  EXPECT_EQ(ran, 0);  // never from inside the call
  Env_DispatchEvents(env_);
  EXPECT_EQ(ran, 1);
  release(source);
}

TEST_F(Streams, CreationArguments) {
  ISource* s = reinterpret_cast<ISource*>(1);
  EXPECT_EQ(ISource_New(nullptr, module_, &s), NAV_EFAILED);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(ISource_New(shell_, nullptr, &s), NAV_EFAILED);
  EXPECT_EQ(ISource_New(shell_, module_, nullptr), NAV_EFAILED);
  IMemAStream* m = reinterpret_cast<IMemAStream*>(1);
  EXPECT_EQ(IMemAStream_New(nullptr, module_, &m), NAV_EFAILED);
  EXPECT_EQ(m, nullptr);
  // Each object holds the shell and the module while it lives.
  auto shell_refs = static_cast<ShellObject*>(shell_)->refs;
  // A successful creation adds one reference to the shell, and releasing the object returns the
  // count to its earlier value.
  ASSERT_EQ(ISource_New(shell_, module_, &s), NAV_SUCCESS);
  EXPECT_EQ(static_cast<ShellObject*>(shell_)->refs, shell_refs + 1);
  release(s);
  EXPECT_EQ(static_cast<ShellObject*>(shell_)->refs, shell_refs);
}
