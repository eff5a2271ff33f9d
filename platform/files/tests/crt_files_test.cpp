/*
 * Checks the C-style file calls on wide paths: _wfopen, _wremove and _wrename, together with the
 * ordinary stdio functions on the streams they return. Each test prepares files on the host side,
 * makes calls with device paths, often in another letter case, and then compares the bytes on disk
 * and errno. Streams and CreateFile handles are also opened on the same file, since both must obey
 * one set of sharing rules. Contents are read after fclose, because stdio may hold written data
 * until then.
 */
#include <cerrno>
#include <cstring>

#include "platform/files/tests/files_test_support.h"

using namespace files_test;

namespace {

using CrtFilesTest = FilesTest;

// Reads from the current position in blocks of 64 bytes until fread returns 0. That happens at the
// end and on an error alike, so an empty result does not tell the two apart.
std::string read_stream(FILE* f) {
  std::string out;
  char buf[64];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

}  // namespace

TEST_F(CrtFilesTest, Modes) {
  struct Case {
    const char16_t* mode;
    bool existed;
    int error;           // errno of a refusal, 0 for success
    const char* reads;   // what the stream reads from the start (null: it cannot read)
    const char* after;   // contents after writing "XY" and closing (null: no write possible)
  } cases[] = {
      {u"r", true, 0, "abc", nullptr},
      {u"rb", true, 0, "abc", nullptr},
      {u"rt", true, 0, "abc", nullptr},
      {u"r", false, ENOENT, nullptr, nullptr},
      {u"r+", true, 0, "abc", "XYc"},
      {u"rb+", true, 0, "abc", "XYc"},
      {u"w", true, 0, nullptr, "XY"},
      {u"wb", false, 0, nullptr, "XY"},
      {u"w+", true, 0, "", "XY"},
      {u"a", true, 0, nullptr, "abcXY"},
      {u"ab", false, 0, nullptr, "XY"},
      {u"a+", true, 0, "abc", "abcXY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::utf16_to_utf8(c.mode) + (c.existed ? " existing" : " missing"));
    // Both spellings have to go: a row with an existing file leaves m.txt, a row that creates one
    // leaves M.TXT. A leftover would turn the next "missing" row into an "existing" one.
    std::filesystem::remove(dev.fs() / "m.txt");
    std::filesystem::remove(dev.fs() / "M.TXT");
    if (c.existed) put("m.txt", "abc");
    // A successful call need not clear errno, so a value left by an earlier row could otherwise
    // pass for this row's refusal.
    errno = 0;
    FILE* f = _wfopen(u"\\M.TXT", c.mode);
    if (c.error) {
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(errno, c.error);
      continue;
    }
    ASSERT_NE(f, nullptr);
    if (c.reads) {
      // Append streams may start at the end, so "a+" has to be rewound before it can read "abc".
      ASSERT_EQ(fseek(f, 0, SEEK_SET), 0);
      EXPECT_EQ(read_stream(f), c.reads);
    }
    if (c.after) {
      // C also requires a positioning call when an update stream turns from reading to writing.
      // From offset 0, "r+" changes "abc" into "XYc", while "a+" gives "abcXY".
      ASSERT_EQ(fseek(f, 0, SEEK_SET), 0);  // the append modes write at the end all the same
      EXPECT_EQ(fwrite("XY", 1, 2, f), 2u);
    }
    EXPECT_EQ(fclose(f), 0);
    if (c.after) {
      // A file made by the call carries the call's spelling, M.TXT; one that was there before is
      // still m.txt.
      EXPECT_EQ(contents(exists("m.txt") ? "m.txt" : "M.TXT"), c.after);
    }
  }
}

TEST_F(CrtFilesTest, BadModesOpenNothing) {
  // Several of these begin with a valid mode, such as "wx" and "w,ccs=UNICODE". Accepting just the
  // valid beginning would create new.txt, so the whole string must be checked before anything is
  // opened.
  for (const char16_t* mode : {u"", u"x", u"rw", u"rbb", u"rbt", u"w,ccs=UNICODE", u"wx", u"+"}) {
    errno = 0;
    EXPECT_EQ(_wfopen(u"\\new.txt", mode), nullptr) << platform::utf16_to_utf8(mode);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(exists("new.txt"));
  }
  EXPECT_EQ(_wfopen(nullptr, u"r"), nullptr);
  EXPECT_EQ(_wfopen(u"\\new.txt", nullptr), nullptr);
  EXPECT_EQ(_wfopen(u"\\a*b", u"w"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(_wfopen(u"\\nowhere\\x", u"w"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(CrtFilesTest, SeekTellAndTextWithoutTranslation) {
  put("Windows/pic.bmp", std::string("BM") + std::string(30, '\0'));
  FILE* f = _wfopen(u"\\windows\\PIC.BMP", u"rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fseek(f, 0, SEEK_END), 0);
  // The file has 2 + 30 = 32 bytes, so ftell gives 32 at the end and 32 - 14 is 18.
  EXPECT_EQ(ftell(f) - 14, 18);
  ASSERT_EQ(fseek(f, 0, SEEK_SET), 0);
  char magic[2];
  ASSERT_EQ(fread(magic, 1, 2, f), 2u);
  EXPECT_EQ(std::string(magic, 2), "BM");
  fclose(f);

  FILE* t = _wfopen(u"\\Startup.bin", u"wt");
  ASSERT_NE(t, nullptr);
  fputs("\\Windows\\x.exe arg\r\nnext\n", t);
  fclose(t);
  // The "t" changes no bytes: "\r\n" is not doubled and the lone "\n" gains no "\r".
  EXPECT_EQ(contents("Startup.bin"), "\\Windows\\x.exe arg\r\nnext\n");
  t = _wfopen(u"\\Startup.bin", u"rt");
  char line[64];
  ASSERT_NE(fgets(line, sizeof line, t), nullptr);
  EXPECT_STREQ(line, "\\Windows\\x.exe arg\r\n");
  fclose(t);
}

TEST_F(CrtFilesTest, StreamsTakePartInSharing) {
  put("log.txt", "");
  HANDLE exclusive = open("\\log.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  errno = 0;
  EXPECT_EQ(_wfopen(u"\\log.txt", u"r"), nullptr);
  // A sharing conflict reaches C callers as EACCES.
  EXPECT_EQ(errno, EACCES);
  CloseHandle(exclusive);

  FILE* writer = _wfopen(u"\\log.txt", u"a");
  ASSERT_NE(writer, nullptr);
  // The stream shares with everyone, but a newcomer that denies writers conflicts with it.
  HANDLE reader = open("\\log.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  EXPECT_EQ(open("\\log.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_NE(_wremove(u"\\log.txt"), 0);
  EXPECT_EQ(errno, EACCES);
  fclose(writer);
  // The same open failed while the writer was there, so fclose must also give up the stream's
  // place in the sharing rules.
  reader = open("\\log.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
}

TEST_F(CrtFilesTest, RemoveAndRename) {
  put("a.txt", "a");
  put("b.txt", "b");
  // Unlike POSIX rename, this refuses an existing target, and b.txt counts as existing when it is
  // spelled B.TXT.
  EXPECT_EQ(_wrename(u"\\a.txt", u"\\B.TXT"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(_wrename(u"\\A.TXT", u"\\c.txt"), 0);
  EXPECT_EQ(contents("c.txt"), "a");
  EXPECT_EQ(_wrename(u"\\a.txt", u"\\d.txt"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_wremove(u"\\C.txt"), 0);
  EXPECT_FALSE(exists("c.txt"));
  EXPECT_EQ(_wremove(u"\\c.txt"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_wremove(u"\\Windows"), -1);
  EXPECT_EQ(errno, EACCES);
}
