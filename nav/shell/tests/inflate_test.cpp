// The inflate stream and the zlib binding: members that inflate, the members the stream refuses
// or fails on, the size cap, and a library that is missing in part or whole.
#include <zlib.h>

#include <string>
#include <vector>

#include "nav/env/class_ids.h"
#include "nav/shell/gzip_member.h"
#include "nav/shell/tests/shell_fixture.h"
#include "nav/shell/unzip_stream.h"
#include "nav/shell/zlib_binding.h"
#include "platform/kernel/library_table.h"

// Under AddressSanitizer the allocator reports every allocation to a hook, so a test can see
// the largest block asked for.
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
// Without this macro the size cap test still checks outcomes, but no longer sees how large a block
// was asked for.
#define NAV_WATCH_ALLOCATIONS 1
#endif

using namespace shelltest;

namespace {

// A gzip member of `text` written by the host's zlib (the test's own, not the binding).
std::vector<std::uint8_t> gzip(const std::string& text, std::uint8_t flags = 0) {
  // Ten header bytes: the two magic bytes, method 8 (deflate), the flags, a zero time, extra flags
  // and the system byte. A nonzero `flags` only sets its byte; the optional field it announces is
  // not written.
  std::vector<std::uint8_t> out = {0x1F, 0x8B, 8, flags, 0, 0, 0, 0, 0, 3};
  z_stream z{};
  // Window bits of -15 give raw deflate data without zlib's own header and trailer, since the gzip
  // ones are written by hand here.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size, so the single Z_FINISH call below can end the stream
  // in one go.
  std::vector<std::uint8_t> body(deflateBound(&z, text.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = body.data();
  z.avail_out = static_cast<uInt>(body.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  body.resize(z.total_out);
  deflateEnd(&z);
  out.insert(out.end(), body.begin(), body.end());
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  // The trailer is the CRC and then the uncompressed size, both low byte first: 5000 (0x1388) goes
  // out as 88 13 00 00.
  for (std::uint32_t v : {crc, static_cast<std::uint32_t>(text.size())})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

// Overwrites four bytes in place, so `at + 3` must lie inside the vector. The tests aim it at the
// size field, the last four bytes of a member.
void set_le32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Drains the stream until a read gives 0 or less, so an empty stream and a failing read both end
// as an empty string.
std::string read_all(IBase* stream) {
  std::string out;
  char buffer[512];
  std::int32_t n;
  while ((n = AStream_Read(stream, buffer, sizeof buffer)) > 0) out.append(buffer, n);
  return out;
}

#ifdef NAV_WATCH_ALLOCATIONS
// Global because the hooks receive no context pointer.
std::size_t largest_allocation = 0;
// Runs inside the allocator, so it must not allocate anything itself.
void on_malloc(const volatile void*, std::size_t size) {
  if (size > largest_allocation) largest_allocation = size;
}
// The installer takes a pair of hooks, so frees need one too.
void on_free(const volatile void*) {}
#endif

// SetUp does not start the environment. Each test that needs one calls start() itself, which lets
// it change the library settings first.
class Inflate : public ShellTest {
 protected:
  void SetUp() override { ShellTest::SetUp(); }

  // The caller owns the returned reference and must release it.
  IUnzipAStream* new_stream() {
    void* object = nullptr;
    EXPECT_EQ(IShell_CreateInstance(shell_, CLSID_UNZIPASTREAM, &object), NAV_SUCCESS);
    return static_cast<IUnzipAStream*>(static_cast<IBase*>(object));
  }
  // Sets `bytes` as the source of `stream` through a memory stream.
  void set(IUnzipAStream* stream, const std::vector<std::uint8_t>& bytes) {
    IMemAStream* source = nullptr;
    ASSERT_EQ(IMemAStream_New(shell_, module_, &source), NAV_SUCCESS);
    // The bytes are only lent, and callers pass temporaries that die after the call. The inflate
    // stream therefore has to be done with them when SetStream returns, not at the first read.
    IMemAStream_Set(source, bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0);
    IUnzipAStream_SetStream(stream, source);
    source->ops->Release(source);
  }
};

}  // namespace

TEST_F(Inflate, BindsTheSixNamesAndPassesTheHostRecordSize) {
  start();
  ZlibBinding* b = Zlib_Binding();
  ASSERT_NE(b->library, nullptr);
  EXPECT_TRUE(b->inflateReset && b->inflate && b->inflateInit_ && b->inflateInit2_ && b->inflateEnd && b->crc32);
  z_stream z{};
  EXPECT_EQ(Zlib_inflateInit2_(&z, -15, kZlibInterfaceVersion, kZlibStreamSize), Z_OK);
  EXPECT_EQ(Zlib_inflateEnd(&z), Z_OK);
  // The record size of a 32-bit build is refused by this host's library.
  EXPECT_EQ(Zlib_inflateInit2_(&z, -15, kZlibInterfaceVersion, 56), Z_VERSION_ERROR);
  EXPECT_EQ(Zlib_crc32(0, reinterpret_cast<const Bytef*>("123456789"), 9), 0xCBF43926u);
  Env_Destroy(env_);
  env_ = nullptr;
  EXPECT_EQ(Zlib_Binding()->library, nullptr);  // unloaded with the environment
  EXPECT_EQ(Zlib_Binding()->inflate, nullptr);
}

TEST_F(Inflate, Crc32MatchesTheLibraryForEveryTailLength) {
  EXPECT_EQ(Crc32_Compute("123456789", 9), 0xCBF43926u);
  // A null pointer gives 0 whatever the length says.
  EXPECT_EQ(Crc32_Compute(nullptr, 5), 0u);
  EXPECT_EQ(Crc32_Compute("", 0), 0u);
  // With 61 characters the loop covers lengths 0 to 61, and so each remainder that a loop working
  // in blocks of 4, 8, 16 or 32 bytes could leave.
  std::string text = "The quick brown fox jumps over the lazy dog, again and again.";
  for (std::size_t n = 0; n <= text.size(); ++n)
    EXPECT_EQ(Crc32_Compute(text.data(), n), crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(n))) << n;
}

TEST_F(Inflate, AMemberInflatesAndASecondSourceReplacesIt) {
  start();
  IUnzipAStream* stream = new_stream();
  EXPECT_EQ(AStream_Read(stream, NAV_READ_QUERY, 0), 0);
  std::string page(5000, ' ');
  // 7 and 26 share no factor, so the text runs through all 26 letters (a, h, o, v, c...) before
  // repeating. At 5000 bytes it also takes read_all ten reads of up to 512, the last one of 392.
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>('a' + i * 7 % 26);
  set(stream, gzip(page));
  EXPECT_EQ(AStream_Read(stream, NAV_READ_QUERY, 0), 5000);
  EXPECT_EQ(read_all(stream), page);
  set(stream, gzip("second"));
  EXPECT_EQ(read_all(stream), "second");
  set(stream, gzip(""));  // an empty page is a page
  EXPECT_EQ(AStream_Read(stream, NAV_READ_QUERY, 0), 0);
  stream->ops->Release(stream);
}

// Two kinds of rejection are told apart. A member refused on its header or length leaves the
// earlier page readable, while one that is tried and fails leaves the stream empty. Each case gets
// a new stream primed with a good page.
TEST_F(Inflate, RefusedAndFailedMembers) {
  start();
  const std::vector<std::uint8_t> good = gzip("previous page");
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool left_as_it_was;  // else empty
  };
  std::vector<Case> cases;
  cases.push_back({"file name in the header", gzip("named", 0x08), true});
  auto wrong_method = gzip("x");
  wrong_method[2] = 7;
  cases.push_back({"not deflate", wrong_method, true});
  // Header (10) and trailer (8) alone make 18 bytes, with no room for deflate data.
  cases.push_back({"18 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 18), true});
  auto crc = gzip("checked");
  // The CRC starts eight bytes from the end; one flipped bit is enough.
  crc[crc.size() - 8] ^= 1;
  cases.push_back({"CRC mismatch", crc, false});
  auto size = gzip("sized");
  // "sized" has 5 bytes, so 4 here and 6 below miss by one on either side.
  set_le32(size, size.size() - 4, 4);
  cases.push_back({"size smaller than the data", size, false});
  auto larger = gzip("sized");
  set_le32(larger, larger.size() - 4, 6);
  cases.push_back({"size larger than the data", larger, false});
  // The shortest length that is tried. Its one data byte, 0x03, opens a final fixed block, but an
  // empty block takes 10 bits (3 of header, 7 of end code), so the data is cut short.
  std::vector<std::uint8_t> nineteen = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0x03, 0, 0, 0, 0, 0, 0, 0, 0};
  cases.push_back({"19 bytes are tried", nineteen, false});
  auto garbage = good;
  garbage[10] = 0xFF;  // a reserved block type
  cases.push_back({"bad deflate data", garbage, false});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IUnzipAStream* stream = new_stream();
    set(stream, good);
    set(stream, c.bytes);
    EXPECT_EQ(read_all(stream), c.left_as_it_was ? "previous page" : "");
    stream->ops->Release(stream);
  }
}

TEST_F(Inflate, AHugeSizeFieldIsCappedBeforeAllocating) {
  start();
  // A valid empty deflate block (03 00) whose size field claims 4 GiB less one byte.
  std::vector<std::uint8_t> tiny = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0x03, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  auto claims_too_much = gzip("a little text");
  set_le32(claims_too_much, claims_too_much.size() - 4, kGzipMaxInflated + 1);
  auto beyond_ratio = gzip("a little text");
  // Deflate expands by about 1032 to 1 at most, so 1 MiB would need over 1000 bytes of input.
  set_le32(beyond_ratio, beyond_ratio.size() - 4, 1u << 20);  // 1 MiB from a few bytes

  for (const auto* bytes : {&tiny, &claims_too_much, &beyond_ratio}) {
#ifdef NAV_WATCH_ALLOCATIONS
    // Reset after the inputs are built, so that only blocks requested during the inflate call
    // count.
    largest_allocation = 0;
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
#endif
    GzipResult r = Gzip_InflateMember(bytes->data(), bytes->size());
#ifdef NAV_WATCH_ALLOCATIONS
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    // Leaves room for zlib's own state and its 32 KiB window, but not for a buffer of any claimed
    // size.
    EXPECT_LT(largest_allocation, 64u * 1024);
#endif
    EXPECT_EQ(r.outcome, GzipOutcome::failed);
    EXPECT_EQ(r.data, nullptr);
  }
  IUnzipAStream* stream = new_stream();
  set(stream, tiny);
  EXPECT_EQ(AStream_Read(stream, NAV_READ_QUERY, 0), 0);
  stream->ops->Release(stream);
}

TEST_F(Inflate, WithoutTheLibraryTheStreamStaysEmpty) {
  // Has to come before start(), after which the binding is already settled.
  ASSERT_TRUE(dev_.device().remove_setting("libraries", "zlib.dll"));
  start();
  EXPECT_EQ(Zlib_Binding()->library, nullptr);
  IUnzipAStream* stream = new_stream();  // creation still succeeds
  ASSERT_NE(stream, nullptr);
  set(stream, gzip("never inflated"));
  EXPECT_EQ(AStream_Read(stream, NAV_READ_QUERY, 0), 0);
  char buffer[8];
  EXPECT_EQ(AStream_Read(stream, buffer, sizeof buffer), 0);
  z_stream z{};
  EXPECT_EQ(Zlib_inflateInit_(&z, kZlibInterfaceVersion, kZlibStreamSize), Z_STREAM_ERROR);
  EXPECT_EQ(Zlib_inflate(&z, Z_NO_FLUSH), Z_STREAM_ERROR);
  EXPECT_EQ(Zlib_inflateReset(&z), Z_STREAM_ERROR);
  EXPECT_EQ(Zlib_inflateEnd(&z), Z_STREAM_ERROR);
  // A CRC has no error code, so the missing function shows as 0.
  EXPECT_EQ(Zlib_crc32(0, reinterpret_cast<const Bytef*>("x"), 1), 0u);
  stream->ops->Release(stream);
}

namespace {
int fake_init_calls = 0;
// Reports success without touching the record, so the caller gets past initialisation and on to
// the names that are missing.
int fake_inflate_init2(z_streamp, int, const char*, int) {
  ++fake_init_calls;
  return Z_OK;
}
}  // namespace

TEST_F(Inflate, ALibraryWithoutSomeNamesIsNeverCalledThroughThem) {
  // "zlib.dll" as a platform library that exports only inflateInit2_: inflate, inflateReset and
  // inflateEnd are missing, and calling any of them would crash.
  ASSERT_TRUE(dev_.device().remove_setting("libraries", "zlib.dll"));
  platform::register_builtin_library(u"zlib.dll", {{"inflateInit2_", 0, reinterpret_cast<void*>(&fake_inflate_init2)}});
  fake_init_calls = 0;
  start();
  ZlibBinding* b = Zlib_Binding();
  EXPECT_NE(b->library, nullptr);
  EXPECT_NE(b->inflateInit2_, nullptr);
  EXPECT_EQ(b->inflate, nullptr);
  IUnzipAStream* stream = new_stream();
  set(stream, gzip("half a library"));
  // Initialisation was reached through the fake, so the empty result below comes from the missing
  // names and not from an early refusal.
  EXPECT_EQ(fake_init_calls, 1);
  EXPECT_EQ(AStream_Read(stream, NAV_READ_QUERY, 0), 0);
  stream->ops->Release(stream);
  Env_Destroy(env_);
  env_ = nullptr;
  // The registration outlives the environment, so the fake's entry is replaced by an empty list
  // once nothing is bound to it.
  platform::register_builtin_library(u"zlib.dll", {});
}
