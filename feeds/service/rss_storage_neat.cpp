/*
 * Keeps channels, articles and pictures as files under one root folder: an index record per
 * channel with its counts, a record file per channel with its articles, and a cache of images
 * named after article ids. OpenAt sets the paths and opens the index, which the other operations
 * can do without, because Load takes the counts from the channel files again. SaveChannel builds a
 * file in memory, writes it under a temporary name and moves it over the old one. SaveStatus
 * changes records in place. The byte total in used_ is counted on demand, then adjusted as files
 * come and go.
 */
#include "feeds/service/rss_storage_neat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "feeds/util/diag_log.h"
#include "platform/api/files.h"
#include "platform/api/sync.h"
#include "platform/base/text.h"

namespace {

// Used for making a new index. has_layout does not compare capacities, so an index made with
// another capacity is still accepted.
constexpr std::uint32_t kIndexCapacity = 500;
// The five texts take the ids 257 to 261 in this order. RssArticleProperties registers the same
// numbers, so the two must change together.
constexpr std::int16_t kRssArticleTitle = 257;  // then link, des, guid and mediaurl
constexpr DWORD kErrorDeviceRemoved = 1617;  // a storage card taken out
// own_feeds_name spells out the ".bad" and "~...tmp" forms of this name, and OpenIndex the
// temporary one. A new name has to be put there too.
constexpr char16_t kIndexName[] = u"_feeds.idx";

// Paths are joined by plain concatenation later on, so the separator has to be there exactly once:
// "D:\rss" and "D:\rss\" both give "D:\rss\". An empty path becomes "\".
std::u16string with_separator(std::u16string_view path) {
  std::u16string out(path);
  if (out.empty() || out.back() != u'\\') out += u'\\';
  return out;
}

std::u16string ascii(const char* text) { return platform::utf8_to_utf16(text); }

// A name field of a file (20 bytes, zero-terminated unless the file is damaged).
std::string_view name_of(const char (&name)[20]) { return std::string_view(name, strnlen(name, sizeof name)); }

// True when the open file has the object name and the fields of the definition.
bool has_layout(const CZrNeatFile& file, const _ZRNEAT_DEFINE_OBJECT& def) {
  // Names, types, sizes and the order of the fields must all agree, because Load and SaveChannel
  // address fields by number. The capacity is left out, which lets Load compare against a
  // definition made for 0 records.
  if (name_of(file.Header().name) != name_of(def.Block().name)) return false;
  const auto& fields = file.FieldDefinitions();
  if (fields.size() != static_cast<std::size_t>(def.Fields().GetCount())) return false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& want = def.Fields()[static_cast<std::int32_t>(i)];
    if (name_of(fields[i].name) != name_of(want.name) || fields[i].type.get() != want.type.get() ||
        fields[i].size.get() != want.size.get())
      return false;
  }
  return true;
}

// A file of the device under the record file that notes whether a read failed (rather than
// found the file short), so that a read error is never taken for a damaged file.
class WatchedFile final : public ZrFile {
 public:
  WatchedFile(std::unique_ptr<ZrFile> file, bool* failed) : file_(std::move(file)), failed_(failed) {}
  long long ReadAt(std::uint64_t offset, void* data, std::size_t n) override {
    long long got = file_->ReadAt(offset, data, n);
    // Only a negative count marks a failure. A short count, even 0, passes through as the end of
    // the data, which OpenIndex then treats as damage.
    if (got < 0) *failed_ = true;
    return got;
  }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n) override { return file_->WriteAt(offset, data, n); }
  bool GetSize(std::uint64_t& size) override {
    if (file_->GetSize(size)) return true;
    *failed_ = true;
    return false;
  }
  bool SetSize(std::uint64_t size) override { return file_->SetSize(size); }
  bool Flush() override { return file_->Flush(); }

 private:
  std::unique_ptr<ZrFile> file_;
  bool* failed_;
};

// Taken from the directory entry, so the file need not be opened and another user of it does not
// matter. A missing file counts as 0 bytes, which suits the sums made with it.
std::uint64_t file_size(const std::u16string& path) {
  WIN32_FIND_DATAW data{};
  HANDLE h = FindFirstFileW(path.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// An unknown total stays unknown. A known one stops at 0xFFFFFFFE, so that it is never mistaken
// for kRssSizeUnknown: 0xFFFFFFF0 plus 0x20 gives 0xFFFFFFFE.
DWORD add_size(DWORD used, std::uint64_t bytes) {
  if (used == kRssSizeUnknown) return used;
  const std::uint64_t sum = std::uint64_t{used} + bytes;
  return sum >= kRssSizeUnknown ? kRssSizeUnknown - 1 : static_cast<DWORD>(sum);
}
// Stops at 0 instead of wrapping round: 100 bytes in use less a file of 300 gives 0. An unknown
// total stays unknown here too.
DWORD sub_size(DWORD used, std::uint64_t bytes) {
  if (used == kRssSizeUnknown) return used;
  return bytes >= used ? 0 : static_cast<DWORD>(used - bytes);
}

// Both limits are inclusive. The length is tested first, so an empty text fails wherever min is at
// least 1.
bool digits(std::u16string_view s, std::size_t min, std::size_t max, bool hex) {
  if (s.size() < min || s.size() > max) return false;
  for (char16_t c : s) {
    const bool ok = (c >= u'0' && c <= u'9') || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
    if (!ok) return false;
  }
  return true;
}

bool ends_with_nocase(std::u16string_view s, std::u16string_view tail) {
  return s.size() >= tail.size() && platform::equal_nocase(s.substr(s.size() - tail.size()), tail);
}

// The names the storage owns in each of its folders.
bool own_feeds_name(std::u16string_view name) {
  // These names decide what OpenAt, Move and RemoveAll may touch in the feeds folder. Files with
  // other names are left where they are.
  if (platform::equal_nocase(name, kIndexName) || platform::equal_nocase(name, u"_feeds.idx.bad") ||
      platform::equal_nocase(name, u"~_feeds.idx.tmp"))
    return true;
  std::u16string_view stem = name;
  if (!stem.empty() && stem.front() == u'~') {
    if (!ends_with_nocase(stem, u".ch.tmp")) return false;
    // Takes off the leading "~" and the seven characters of ".ch.tmp": "~0012.ch.tmp" has 12
    // characters, so 4 remain, "0012". A bare "~.ch.tmp" leaves an empty stem, which fails the
    // digit test.
    stem = stem.substr(1, stem.size() - 8);
  } else if (ends_with_nocase(stem, u".ch.bad")) {
    stem.remove_suffix(7);
  } else if (ends_with_nocase(stem, u".ch")) {
    stem.remove_suffix(3);
  } else {
    return false;
  }
  return digits(stem, 4, 5, false);
}
bool own_cache_name(std::u16string_view name) {
  // The shortest valid name has 14 characters: 8 hex digits, "_", one digit and ".img". The length
  // is tested before name[8] is read.
  if (!ends_with_nocase(name, u".img") || name.size() < 14 || name[8] != u'_') return false;
  // The 13 taken off are the 9 characters before the number and the 4 of ".img". In
  // "0012000a_3.img" that leaves the single digit "3".
  return digits(name.substr(0, 8), 8, 8, true) && digits(name.substr(9, name.size() - 13), 1, 10, false);
}
bool own_temp_name(std::u16string_view name) {
  // More than 8 characters means that something stands between "rss_" and ".img".
  return name.size() > 8 && platform::equal_nocase(name.substr(0, 4), u"rss_") && ends_with_nocase(name, u".img");
}

// The files of a folder (with "\") whose names pass `own`.
std::vector<std::u16string> own_files(const std::u16string& folder, bool (*own)(std::u16string_view)) {
  // The names are gathered before anything is done with them, so callers can delete or move the
  // files without disturbing a search still under way.
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW data{};
  HANDLE h = FindFirstFileW((folder + u"*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && own(data.cFileName)) names.emplace_back(data.cFileName);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return names;
}

// The storage's recursive lock for one operation.
class Held {
 public:
  // A result above 0 means the lock was taken. The destructor gives back only a lock that was
  // obtained, so an early return needs no unlocking of its own.
  explicit Held(CZrSmartLock& lock) : lock_(lock), held_(lock.Lock(-1, 0) > 0) {}
  ~Held() {
    if (held_) lock_.Unlock();
  }
  explicit operator bool() const { return held_; }

 private:
  CZrSmartLock& lock_;
  bool held_;
};

// Writes the bytes as a new file (replacing a leftover of that name), every write checked; the
// replacing move that follows flushes it. A failure removes the file: -275 when it cannot be
// created, -17 otherwise.
LONG WriteWhole(const std::u16string& path, const std::vector<std::uint8_t>& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kRssStorageMissing;
  constexpr std::size_t kPiece = 64 * 1024;
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const DWORD n = static_cast<DWORD>(std::min(kPiece, bytes.size() - done));
    DWORD written = 0;
    // A write that succeeds but takes fewer bytes than asked, as on a full volume, counts as a
    // failure and ends the loop.
    ok = WriteFile(h, bytes.data() + done, n, &written, nullptr) && written == n;
    done += n;
  }
  CloseHandle(h);
  if (ok) return kRssDone;
  DeleteFileW(path.c_str());
  return kRssFailed;
}

// The whole file in memory (up to a size that fits); false with the system's error, or
// ERROR_READ_FAULT when a read failed or the file was larger.
constexpr std::uint64_t kReadWholeLimit = 64ull << 20;
bool ReadWhole(const std::u16string& path, std::vector<std::uint8_t>& bytes, DWORD* error) {
  // Sharing for reading only: if another handle has the file open for writing, the open fails, and
  // Load marks the channel unreadable instead of reading a half-written file.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  DWORD high = 0;
  const DWORD low = GetFileSize(h, &high);
  // When GetFileSize fails, the low half is 0xFFFFFFFF. The size then exceeds the limit and the
  // call fails in the same way as for a file that is too large.
  const std::uint64_t size = (std::uint64_t{high} << 32) | low;
  bool ok = size <= kReadWholeLimit;
  if (ok) bytes.resize(static_cast<std::size_t>(size));
  for (std::size_t done = 0; ok && done < bytes.size();) {
    DWORD got = 0;
    // A read of 0 bytes means the file is shorter than its size said. Without the test for got > 0
    // the loop would never end.
    ok = ReadFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr) && got > 0;
    done += got;
  }
  CloseHandle(h);
  // One code stands for every failure after the open. Load does not take it for a missing file, so
  // the file is kept and the channel is not emptied.
  if (!ok) *error = ERROR_READ_FAULT;
  return ok;
}

// Article 0x0012000A with index 3 gives "0012000a_3.img". DeleteResources looks for the first nine
// characters and DeleteChannel for the first four, so the leading zeros matter.
std::u16string hex_name(LONG article_id, LONG index) {
  char name[32];
  std::snprintf(name, sizeof name, "%08x_%ld.img", static_cast<unsigned>(article_id), static_cast<long>(index));
  return ascii(name);
}

}  // namespace

// The names, spelling included, are part of the file format and are used again in Load and
// WriteIndexRecord. After any change to a field has_layout refuses existing indexes, and OpenIndex
// sets them aside and starts an empty one.
_ZRNEAT_DEFINE_OBJECT RssIndexDefinition(std::uint32_t capacity) {
  _ZRNEAT_DEFINE_OBJECT def;
  def.InitObject("RSS Channel summary", capacity);
  def.AddField("id", kZrNeatInt16);
  def.AddField("itemCount", kZrNeatInt16);
  def.AddField("unreadedTimes", kZrNeatInt16);
  def.AddField("pubDate", kZrNeatDate);
  def.FinishObject();
  return def;
}

// SaveChannel and Load use the fields by number, SaveStatus by name. A change to them makes Load
// set existing channel files aside as damaged and show the channels as empty.
_ZRNEAT_DEFINE_OBJECT RssChannelDefinition(std::uint32_t capacity) {
  _ZRNEAT_DEFINE_OBJECT def;
  def.InitObject("RSS channel", capacity);
  def.AddField("id", kZrNeatInt32);
  def.AddField("status", kZrNeatInt16);
  def.AddField("pubDate", kZrNeatDate);
  // Holds the five texts of an article as one serialized stream, written and read with
  // RssArticleProperties.
  def.AddField("string", kZrNeatData);
  def.FinishObject();
  return def;
}

const CZrSerializeDefinitions& RssArticleProperties() {
  // Built on the first call and kept until the process ends. C++ runs the initializer once, even
  // when several threads arrive together.
  static CZrSerializeDefinitions* set = [] {
    auto* s = new CZrSerializeDefinitions;
    const char* names[] = {"title", "link", "des", "guid", "mediaurl"};
    for (int i = 0; i < 5; ++i) AddPropertyDefinition(*s, static_cast<std::int16_t>(257 + i), kZrPropertyText, names[i]);
    return s;
  }();
  return *set;
}

// Counts the files directly in the folder, not those in its subfolders. A path ending in "\" means
// all its files; anything else is used as the search pattern as it stands.
ULONGLONG RssFolderSize(std::u16string_view path) {
  std::u16string pattern(path);
  if (!pattern.empty() && pattern.back() == u'\\') pattern += u'*';
  ULONGLONG total = 0;
  WIN32_FIND_DATAW data{};
  HANDLE h = FindFirstFileW(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      total += (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return total;
}

LONG RssDeleteFiles(std::u16string_view pattern_in) {
  std::u16string pattern(pattern_in);
  if (!pattern.empty() && pattern.back() == u'\\') pattern += u'*';
  const auto slash = pattern.rfind(u'\\');
  // The search returns bare names, so the folder part of the pattern has to be put in front of
  // them again: "c\*.img" gives "c\". A pattern without a separator gives an empty folder.
  const std::u16string folder = slash == std::u16string::npos ? std::u16string() : pattern.substr(0, slash + 1);
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW data{};
  HANDLE h = FindFirstFileW(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  LONG deleted = 0;
  // Counts the files really deleted; one that is in use is passed over and does not stop the rest.
  for (const auto& name : names) deleted += DeleteFileW((folder + name).c_str()) ? 1 : 0;
  return deleted;
}

// Builds the shared property set early, before any load or save needs it.
CPelmoRssStorageNeat::CPelmoRssStorageNeat() { RssArticleProperties(); }

CPelmoRssStorageNeat::~CPelmoRssStorageNeat() { index_.Close(); }

// ---- opening, closing, removing, moving -------------------------------------------------------

LONG CPelmoRssStorageNeat::Open(LPCWSTR root) {
  if (!root || !root[0]) return kRssMissingArgument;
  // Forgets the total, so the next GetUsedSize counts the files again, even if the root stays the
  // same.
  used_ = kRssSizeUnknown;
  if (!root_.empty() && root_ == std::u16string_view(root)) return kRssDone;
  return OpenAt(root);
}

LONG CPelmoRssStorageNeat::OpenAt(std::u16string_view root) {
  Held held(lock_);
  // The old index is closed before the paths change, so no record can go to the index of the
  // former root.
  index_.Close();
  used_ = kRssSizeUnknown;
  root_ = with_separator(root);
  feeds_ = root_ + u"feeds\\";
  cache_ = root_ + u"cache\\";
  temp_ = root_ + u"temp\\";
  LONG result = kRssDone;
  for (const std::u16string* folder : {&feeds_, &cache_}) {
    const std::u16string path = folder->substr(0, folder->size() - 1);
    // The answer is not looked at, because the folder usually exists already; the attributes below
    // decide. Only the last level is created, so a missing root ends in kRssStorageMissing.
    CreateDirectoryW(path.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) result = kRssStorageMissing;
  }
  // What saves that were cut short left behind.
  for (const auto& name : own_files(feeds_, own_feeds_name))
    if (name.front() == u'~') DeleteFileW((feeds_ + name).c_str());
  // The result speaks of the folders only. An index that cannot be opened does not fail the
  // opening: WriteIndexRecord then does nothing and the counts come from the channel files.
  OpenIndex();
  return result;
}

void CPelmoRssStorageNeat::OpenIndex() {
  const std::u16string path = feeds_ + kIndexName;
  const auto definition = RssIndexDefinition(kIndexCapacity);
  bool read_failed = false;
  auto file = ZrOpenDeviceFile(path, false);
  if (file) {
    if (index_.Open(std::make_unique<WatchedFile>(std::move(file.value()), &read_failed)) == 0 &&
        has_layout(index_, definition))
      return;
    index_.Close();
    // A read error leaves the index closed for now (its records are skipped); a damaged index
    // is kept aside and made anew, the counts then come from the channel files.
    if (read_failed) return;
    SetAside(path);
  } else if (file.error() != ERROR_FILE_NOT_FOUND) {
    // Any other error, such as a sharing violation, says nothing about the contents. The existing
    // index is left alone and stays closed.
    return;
  }
  // A new index is made whole under a temporary name, then put in place.
  const std::u16string temporary = feeds_ + u"~_feeds.idx.tmp";
  CZrNeatFile made;
  // Create and Commit answer 1 for success, while Open answers 0. The file is closed before the
  // move, so that it is not renamed while open here.
  const bool ok = made.Create(temporary, definition) == 1 && made.Commit() == 1;
  made.Close();
  if (!ok || !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return;
  }
  if (index_.Open(path) != 0) index_.Close();
}

void CPelmoRssStorageNeat::SetAside(const std::u16string& path) {
  // "0012.ch" becomes "0012.ch.bad", replacing an earlier one of that name. own_feeds_name knows
  // the form, so Move takes these files along and RemoveAll deletes them.
  const std::u16string aside = path + u".bad";
  if (MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    WriteLog(u"Damaged storage file kept as %s\r\n", aside.c_str());
  else
    WriteLog(u"Damaged storage file %s could not be kept aside (%lu)\r\n", path.c_str(), GetLastError());
}

LONG CPelmoRssStorageNeat::Close() {
  Held held(lock_);
  index_.Close();
  // Zero, not unknown, so GetUsedSize does not walk the folders of a closed storage. The paths
  // stay set, because RemoveAll still needs them after closing.
  used_ = 0;
  return kRssDone;
}

LONG CPelmoRssStorageNeat::RemoveAll() {
  // Comes first because the index is one of the files to be deleted, and an open file could resist
  // that.
  Close();
  if (!root_.empty()) {
    struct Folder {
      const std::u16string* path;
      bool (*own)(std::u16string_view);
    } folders[] = {{&feeds_, own_feeds_name}, {&cache_, own_cache_name}, {&temp_, own_temp_name}};
    for (const auto& f : folders) {
      for (const auto& name : own_files(*f.path, f.own)) DeleteFileW((*f.path + name).c_str());
      // A folder that still holds files of others stays.
      if (f.path != &temp_) RemoveDirectoryW(f.path->substr(0, f.path->size() - 1).c_str());
    }
  }
  // Replaces the 0 left by Close, so that a later question counts what is really still there.
  used_ = kRssSizeUnknown;
  return kRssDone;
}

LONG CPelmoRssStorageNeat::Move(std::u16string_view root_in) {
  const std::u16string root = with_separator(root_in);
  if (root_.empty()) return kRssFailed;
  if (root == root_) return kRssDone;
  // Copies, because OpenAt overwrites the members and the way back needs the former paths.
  const std::u16string old_root = root_, old_feeds = feeds_, old_cache = cache_;
  // Tries the target before any file is moved: its folders must exist or be creatable. If not, the
  // old root is opened again and the caller gets the target's error.
  const LONG opened = OpenAt(root);
  if (opened != kRssDone) {
    OpenAt(old_root);
    return opened;
  }
  const std::u16string new_feeds = feeds_, new_cache = cache_;
  // OpenAt has just made an index at the target. It must be closed so that the old index can be
  // moved over it.
  Close();
  struct Moved {
    std::u16string from, to;
  };
  // Records each finished move, so that a failure part of the way through can be undone file by
  // file.
  std::vector<Moved> moved;
  bool failed = false;
  struct Folder {
    const std::u16string *from, *to;
    bool (*own)(std::u16string_view);
  } folders[] = {{&old_feeds, &new_feeds, own_feeds_name}, {&old_cache, &new_cache, own_cache_name}};
  for (const auto& f : folders) {
    for (const auto& name : own_files(*f.from, f.own)) {
      Moved m{*f.from + name, *f.to + name};
      if (!MoveFileExW(m.from.c_str(), m.to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failed = true;
        break;
      }
      moved.push_back(std::move(m));
    }
    if (failed) break;
  }
  if (failed) {
    // Everything goes back, and the storage stays where it was.
    WriteLog(u"Storage move to %s failed; moving %d files back\r\n", root.c_str(), static_cast<int>(moved.size()));
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
      MoveFileExW(it->to.c_str(), it->from.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    OpenAt(old_root);
    return kRssFileError;
  }
  // Opens the index that was moved and leaves the total to be counted afresh.
  return OpenAt(root);
}

// ---- sizes and options -------------------------------------------------------------------------

DWORD CPelmoRssStorageNeat::GetUsedSize() {
  // Counts once and then relies on add_size and sub_size. The three sums are needed because
  // RssFolderSize does not go into subfolders; the temporary folder is not included.
  if (used_ == kRssSizeUnknown && !root_.empty()) {
    const ULONGLONG sum = RssFolderSize(root_) + RssFolderSize(feeds_) + RssFolderSize(cache_);
    used_ = sum >= kRssSizeUnknown ? kRssSizeUnknown - 1 : static_cast<DWORD>(sum);
  }
  return used_;
}

LONGLONG CPelmoRssStorageNeat::GetFreeSize() {
  if (limit_ == 0) return -1;
  // Signed, so a store over its limit gives a negative answer: a limit of 1000 with 1500 in use
  // gives -500. A limit of 0 means none and was answered with -1 above.
  return static_cast<LONGLONG>(limit_) - static_cast<LONGLONG>(GetUsedSize());
}

LONG CPelmoRssStorageNeat::SetStoreLimit(DWORD bytes) {
  limit_ = bytes;
  return kRssDone;
}

LONG CPelmoRssStorageNeat::SetStorageOption(LONG option, ULONG_PTR value) {
  switch (option) {
    case kRssOptionReserve:
      reserve_ = static_cast<DWORD>(value);
      return kRssDone;
    case kRssOptionMove: {
      // For this option the value is a pointer to the new root's text, not a number.
      const auto* root = reinterpret_cast<LPCWSTR>(value);
      if (!root || !root[0]) return kRssMissingArgument;
      return Move(root);
    }
    default:
      return kRssUnsupported;
  }
}

ULONG_PTR CPelmoRssStorageNeat::GetOption(LONG option) {
  switch (option) {
    // Points into the member string, so it holds only until the root changes. A caller that needs
    // it longer should copy it.
    case kRssOptionRoot: return reinterpret_cast<ULONG_PTR>(root_.c_str());
    case kRssOptionCachePath: return reinterpret_cast<ULONG_PTR>(cache_.c_str());
    case kRssOptionReserve: return reserve_;
    case kRssOptionFreeSpace: {
      ULARGE_INTEGER available{};
      if (root_.empty() || !GetDiskFreeSpaceExW(root_.c_str(), &available, nullptr, nullptr)) return 0;
      // The reserve is kept out of the answer: with 50 MB available and 10 MB reserved, 40 MB are
      // reported. 0 means either that the reserve is reached or that the volume could not be
      // asked.
      if (available.QuadPart <= reserve_) return 0;
      const ULONGLONG free = available.QuadPart - reserve_;
      // Capped so that the value fits where ULONG_PTR has 32 bits.
      return free >= 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG_PTR>(free);
    }
    default: return 0;
  }
}

// ---- the index ---------------------------------------------------------------------------------

bool CPelmoRssStorageNeat::FindIndexRecord(SHORT id) {
  if (!index_.IsOpen()) return false;
  // The key is the 16-bit id, low byte first, the form in which it is compared with the field:
  // 0x0123 gives 23 01.
  std::uint8_t key[2] = {static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>((id >> 8) & 0xFF)};
  // A hit also makes the record current, which is why callers go straight on to ReadCurrent.
  return index_.Find("id", key, sizeof key) > 0;
}

bool CPelmoRssStorageNeat::WriteIndexRecord(CPelmoRssChannel* channel) {
  // Callers hold the storage lock and ignore the answer, since a stale or missing record is put
  // right when Load next reads the channel file.
  if (!index_.IsOpen()) return false;
  bool appended = false;
  if (!FindIndexRecord(channel->id)) {
    if (index_.AppendRecord() != 1) return false;
    appended = true;
  }
  CZrNeatRecord& r = index_.ReadCurrent();
  r.Field("id").SetInt(channel->id);
  r.Field("itemCount").SetInt(channel->articleCount);
  r.Field("unreadedTimes").SetInt(channel->unreadCount);
  r.Field("pubDate").SetDate(channel->pubDate);
  if (index_.WriteRecord() != 1) return false;
  // An appended record counts at once: the header's count goes to the volume with it.
  return (appended ? index_.Commit() : index_.Flush()) == 1;
}

// ---- channels ----------------------------------------------------------------------------------

std::u16string CPelmoRssStorageNeat::ChannelPath(const CPelmoRssChannel* channel) const {
  return feeds_ + (channel->fileName.empty() ? ChannelFileName(channel->id) : channel->fileName);
}

std::u16string CPelmoRssStorageNeat::TemporaryPath(const CPelmoRssChannel* channel) const {
  // The temporary file lies in the same folder as its target, so the final move is a rename within
  // one volume. For "0012.ch" it is "~0012.ch.tmp", a name OpenAt clears away.
  return feeds_ + u"~" + (channel->fileName.empty() ? ChannelFileName(channel->id) : channel->fileName) + u".tmp";
}

LONG CPelmoRssStorageNeat::SaveChannel(CPelmoRssChannel* channel, LONG mode) {
  if (!channel || channel->id == 0) return kRssFailed;
  Held held(lock_);
  if (!held) return kRssFailed;
  // The two mode bits are independent. A failed index write does not keep the articles from being
  // saved.
  if (mode & kRssLoadCounts) WriteIndexRecord(channel);
  if (!(mode & kRssLoadArticles)) return kRssDone;
  if (root_.empty()) return kRssStorageMissing;  // never opened: no folder to write in
  // A list that could not be read is not known: the file keeps it.
  if (channel->flags & kChannelUnreadable) return kRssFailed;

  const std::u16string path = ChannelPath(channel), temporary = TemporaryPath(channel);
  // Called for its effect: used_ is filled in while the old file is still in place, so the
  // difference applied at the end is right.
  GetUsedSize();
  const std::uint64_t old_size = file_size(path);
  // The list as it stands (the storage never waits for the model lock under its own): a list
  // that is not loaded is not known, and the file keeps what it holds.
  if (!(channel->flags & kChannelLoaded)) return kRssFailed;
  CPelmoRssArticleList list = channel->articles;
  if (limit_ != 0) {
    const ULONGLONG estimate = channel->EstimateTextSize();
    // Only a growing file can be refused, so shrinking a channel works even over the limit. With a
    // limit of 1000, 900 in use and an old file of 300, an estimate of 450 makes 1050 and is
    // refused, while 350 makes 950 and passes.
    if (estimate > old_size && estimate + GetUsedSize() - old_size > limit_) return kRssStoreLimit;
  }

  // The file is made in memory and written out in large pieces under the temporary name.
  auto image = std::make_shared<std::vector<std::uint8_t>>();
  CZrNeatFile file;
  if (file.Create(std::make_unique<ZrMemoryFile>(image),
                  RssChannelDefinition(static_cast<std::uint32_t>(list.GetCount()))) != 1)
    return kRssFailed;
  // Only saves regrowing the buffer; the 64 MB bound the reservation, not the file.
  image->reserve(static_cast<std::size_t>(std::min<ULONGLONG>(channel->EstimateTextSize() * 2 + 64 * 1024, 64u << 20)));
  CZrSerializer serializer(RssArticleProperties());
  for (const CPelmoRssArticle& article : list) {
    // Deleted articles get no record, so from here on a record's number can differ from the
    // article's place in the list.
    if (article.status & kArticleDeleted) continue;
    if (file.AppendRecord() != 1) return kRssFailed;
    // The fields in the definition's order: id, status, pubDate, string.
    CZrNeatRecord& r = file.ReadCurrent();
    r.Field(0).SetInt(article.id);
    // The low 16 bits are stored as a signed number: 0x8001 goes in as -32767, and the mask in
    // Load turns it back into 0x8001.
    r.Field(1).SetInt(static_cast<long>(static_cast<std::int16_t>(article.status & 0xFFFF)));
    r.Field(2).SetDate(article.pubDate);
    serializer.SetStreams(nullptr, r.Field(3).OutputStream());
    const std::u16string* texts[] = {&article.title, &article.link, &article.description, &article.guid,
                                     &article.mediaUrl};
    for (int i = 0; i < 5; ++i)
      serializer.WriteProperty(static_cast<std::int16_t>(kRssArticleTitle + i), texts[i]->data(),
                               static_cast<std::uint32_t>(texts[i]->size() * sizeof(char16_t)));
    // Lets go of the field's stream before the record is written and the next one takes its place.
    serializer.SetStreams(nullptr, nullptr);
    if (file.WriteRecord() != 1) return kRssFailed;
  }
  file.Close();
  // Until this succeeds the channel's own file is untouched, so any earlier return leaves the last
  // good version in place.
  if (const LONG written = WriteWhole(temporary, *image); written != kRssDone) return written;
  const std::uint64_t new_size = image->size();
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return kRssFailed;
  }
  // The old file's bytes go out and the new one's come in, which spares a new count of the
  // folders.
  used_ = add_size(sub_size(used_, old_size), new_size);
  if (channel->fileSize == 0) channel->fileSize = static_cast<DWORD>(new_size);
  return kRssDone;
}

LONG CPelmoRssStorageNeat::SaveStatus(CPelmoRssArticle* article, CPelmoRssChannel* channel) {
  if (!channel || channel->id == 0) return kRssDone;
  if (root_.empty()) return kRssStorageMissing;
  Held held(lock_);
  if (!held) return kRssFailed;
  if (channel->flags & kChannelUnreadable) return kRssFailed;
  CZrNeatFile file;
  if (file.Open(ChannelPath(channel)) != 0) return kRssStorageMissing;
  auto set_status = [&](DWORD status) {
    // Works on the current record, so the caller must have positioned the file first. The status
    // is narrowed as in SaveChannel.
    file.ReadCurrent().Field("status").SetInt(static_cast<long>(static_cast<std::int16_t>(status & 0xFFFF)));
    return file.WriteRecord() == 1;
  };
  if (article) {
    LONG index = -1;
    for (std::int32_t i = channel->articles.GetCount() - 1; i >= 0 && index < 0; --i)
      if (channel->articles[i].id == article->id) index = i;
    // Only a hint for the search. GoTo counts from 1 and index from 0, so index 4 leads to the
    // record before the fifth. The id decides, since deleted articles shift the numbers.
    if (index >= 0 && index < file.Count()) file.GoTo(index);
    const std::uint32_t id = static_cast<std::uint32_t>(article->id);
    // The 32-bit id, low byte first: 0x0012000A gives 0A 00 12 00.
    const std::uint8_t key[4] = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                                 static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24)};
    if (file.Find("id", key, sizeof key) < 1 || !set_status(article->status)) return kRssFailed;
  } else {
    // Record numbers by article id, from one pass over the file, whatever order the list has.
    std::unordered_map<LONG, long> records;
    // GoTo answers something other than n past the last record, which ends the loop. If an id
    // occurs twice, emplace keeps the first record.
    for (long n = 1; file.GoTo(n) == n; ++n) records.emplace(file.ReadCurrent().Field("id").GetInt(), n);
    for (const CPelmoRssArticle& a : channel->articles) {
      auto found = records.find(a.id);
      // An article that has no record yet is passed over; SaveChannel will write it with its
      // status.
      if (found == records.end() || file.GoTo(found->second) != found->second) continue;
      set_status(a.status);
    }
  }
  WriteIndexRecord(channel);
  file.Commit();
  return kRssDone;
}

// For a channel whose file is absent or was set aside. The caller holds both locks. The answer is
// kRssFailed although the channel is in a definite state: empty, with its index record brought
// into line.
LONG CPelmoRssStorageNeat::LoadAsEmpty(CPelmoRssChannel* channel) {
  channel->SetArticles(CPelmoRssArticleList());
  channel->pubDate = SYSTEMTIME{};
  // SaveChannel and SaveStatus refuse a channel with this flag, so it has to go before a new file
  // can be written.
  channel->flags &= static_cast<WORD>(~kChannelUnreadable);
  WriteIndexRecord(channel);
  return kRssFailed;
}

LONG CPelmoRssStorageNeat::Load(CPelmoRssChannel* channel, LONG mode) {
  if (!channel || channel->id == 0) return kRssFailed;
  // The model lock first: the channel's list, counts and flags change below.
  CPelmoRssModelLock model(*channel);
  Held held(lock_);
  if (!held) return kRssFailed;
  if ((mode & kRssLoadCounts) && index_.IsOpen()) {
    if (channel->articleCount >= 0) return kRssDone;
    if (FindIndexRecord(channel->id)) {
      CZrNeatRecord& r = index_.ReadCurrent();
      channel->articleCount = static_cast<SHORT>(r.Field("itemCount").GetInt());
      channel->unreadCount = static_cast<SHORT>(r.Field("unreadedTimes").GetInt());
      r.Field("pubDate").GetDate(channel->pubDate);
    } else {
      // A negative count means not yet known. A channel without a record gets 0, so the index is
      // not searched for it again.
      channel->articleCount = 0;
    }
  }
  if (!(mode & kRssLoadArticles)) return kRssDone;
  // A loaded list is not read again, as that would throw away changes not yet saved.
  if (channel->flags & kChannelLoaded) return kRssDone;
  if (root_.empty()) return kRssStorageMissing;

  const std::u16string path = ChannelPath(channel);
  auto image = std::make_shared<std::vector<std::uint8_t>>();
  DWORD error = 0;
  if (!ReadWhole(path, *image, &error)) {
    // A missing folder or card says nothing about the articles, so the channel stays as it was.
    // Treating it as empty could later replace a good file with an empty one.
    if (error == ERROR_PATH_NOT_FOUND || error == kErrorDeviceRemoved) return kRssStorageMissing;
    if (error == ERROR_FILE_NOT_FOUND) return LoadAsEmpty(channel);
    channel->flags |= kChannelUnreadable;  // a sharing violation, a read error: nothing changes
    return kRssFailed;
  }
  CZrNeatFile file;
  if (file.Open(std::make_unique<ZrMemoryFile>(image)) != 0 || !has_layout(file, RssChannelDefinition(0))) {
    file.Close();
    // The file was read into memory, so nothing here holds it open and it can be renamed.
    SetAside(path);
    return LoadAsEmpty(channel);
  }

  CPelmoRssArticleList list;
  list.Allocate(static_cast<std::int32_t>(file.Count()));
  CZrSerializer serializer(RssArticleProperties());
  for (long n = 1; file.GoTo(n) == n; ++n) {
    CZrNeatRecord& r = file.ReadCurrent();
    const long status = r.Field(1).GetInt();
    if (r.IsDamaged()) {
      // Damage costs one article, not the channel: the record is counted and the loop goes on.
      ++skipped_;
      continue;
    }
    // SaveStatus can mark an existing record as deleted without removing it. Such records drop out
    // here and vanish from the file at the next SaveChannel.
    if (status & kArticleDeleted) continue;
    serializer.SetStreams(r.Field(3).InputStream(), nullptr);
    serializer.ReadAll();
    // Tested before Append, so that no half-filled article gets into the list.
    if (serializer.IsDamaged()) {
      ++skipped_;
      continue;
    }
    CPelmoRssArticle& a = list.Append();
    a.id = r.Field(0).GetInt();
    a.status = static_cast<DWORD>(status) & 0xFFFF;
    r.Field(2).GetDate(a.pubDate);
    a.title = serializer.GetValue("title").TextView();
    a.link = serializer.GetValue("link").TextView();
    a.description = serializer.GetValue("des").TextView();
    a.guid = serializer.GetValue("guid").TextView();
    a.mediaUrl = serializer.GetValue("mediaurl").TextView();
  }
  // The serializer still points at a stream of the file's record, so it is detached before the
  // file closes.
  serializer.SetStreams(nullptr, nullptr);
  file.Close();
  channel->fileSize = static_cast<DWORD>(image->size());
  // Kept from before SetArticles, to tell afterwards whether the index still agrees with the file.
  const SHORT counted = channel->articleCount, unread = channel->unreadCount;
  channel->SetArticles(list);
  channel->flags &= static_cast<WORD>(~kChannelUnreadable);
  // The index follows the file: a save cut between the two leaves the index behind.
  if (channel->articleCount != counted || channel->unreadCount != unread) WriteIndexRecord(channel);
  return kRssDone;
}

LONG CPelmoRssStorageNeat::DeleteChannel(CPelmoRssChannel* channel) {
  if (!channel || channel->id == 0) return kRssFailed;
  if (root_.empty()) return kRssStorageMissing;
  GetUsedSize();
  char prefix[16];
  // The cast keeps a negative id to four digits: -1 gives "ffff", not "ffffffff". Id 18 gives
  // "0012", the first half of the image names of its articles.
  std::snprintf(prefix, sizeof prefix, "%04x", static_cast<unsigned>(static_cast<std::uint16_t>(channel->id)));
  for (const auto& name : own_files(cache_, own_cache_name)) {
    if (!platform::equal_nocase(std::u16string_view(name).substr(0, 4), ascii(prefix))) continue;
    const std::u16string path = cache_ + name;
    // Read before the deletion, because afterwards the size would come back as 0. The total
    // changes only if the file really went.
    const std::uint64_t size = file_size(path);
    if (DeleteFileW(path.c_str())) used_ = sub_size(used_, size);
  }
  {
    Held held(lock_);
    const std::u16string path = ChannelPath(channel);
    const std::uint64_t size = file_size(path);
    if (DeleteFileW(path.c_str())) used_ = sub_size(used_, size);
    channel->flags &= static_cast<WORD>(~kChannelUnreadable);
    // The record is not removed from the index; it takes over the counts the channel has now.
    WriteIndexRecord(channel);
  }
  return kRssDone;
}

// ---- images ------------------------------------------------------------------------------------

LONG CPelmoRssStorageNeat::DeleteResources(CPelmoRssArticle* article, CPelmoRssChannel*) {
  if (!article || root_.empty()) return kRssFailed;
  GetUsedSize();
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08x_", static_cast<unsigned>(article->id));
  LONG deleted = 0;
  for (const auto& name : own_files(cache_, own_cache_name)) {
    // Nine characters, the underscore included, so the whole article id has to match.
    if (!platform::equal_nocase(std::u16string_view(name).substr(0, 9), ascii(prefix))) continue;
    const std::u16string path = cache_ + name;
    const std::uint64_t size = file_size(path);
    if (DeleteFileW(path.c_str())) {
      used_ = sub_size(used_, size);
      ++deleted;
    }
  }
  // Finding nothing to delete also answers kRssFailed. SaveResources ignores the answer for that
  // reason.
  return deleted > 0 ? kRssDone : kRssFailed;
}

LONG CPelmoRssStorageNeat::SaveResources(CPelmoRssArticle* article, CPelmoRssChannel* channel) {
  if (!article || article->id == 0) return kRssFailed;
  if (root_.empty()) return kRssStorageMissing;
  // Goes first: new images may reuse the same names, and the space freed must count in the checks
  // below.
  DeleteResources(article, channel);
  if (!article->resources) return kRssDone;
  // A reference of its own keeps the resources, and the pointers taken from them below, alive
  // after the article lets go of them.
  CZrSafeObjectPtr<CPelmoRssResources> resources = article->resources;
  if (resources->GetCount() == 0) {
    article->resources = nullptr;
    return kRssDone;
  }
  if (limit_ != 0 || reserve_ > 0) {
    const DWORD total = resources->GetTotalSize();
    // The reserve is already taken off this figure. On either refusal the article keeps its
    // resources and no download has been moved.
    if (GetOption(kRssOptionFreeSpace) < total) return kRssNoSpace;
    // Added in 64 bits so that the sum cannot wrap. With a limit of 1000 and 900 in use, 200 new
    // bytes make 1100 and are refused.
    if (limit_ != 0 && ULONGLONG{total} + GetUsedSize() > limit_) return kRssStoreLimit;
  }
  // Null for resources of another kind; their files are still moved, but the description stays as
  // it is.
  auto* html = dynamic_cast<CPelmoRssResourcesHtml*>(resources.get());
  // Records of one downloaded file (an address used several times) all point at its one copy.
  std::vector<std::pair<std::u16string, std::u16string>> moved;
  for (LONG i = 0; i < resources->GetCount(); ++i) {
    auto* item = dynamic_cast<CPelmoRssResourceFile*>(resources->GetItem(i));
    if (!item || item->GetType() != kRssResourceFile || !item->parameter) continue;
    const std::u16string_view address = item->parameter->Value();
    if (address.empty() || (address.size() >= 7 && platform::equal_nocase(address.substr(0, 7), u"file://"))) continue;
    // A failed download keeps the original address, so the picture can still be fetched.
    if (item->path.empty()) continue;
    auto earlier = std::find_if(moved.begin(), moved.end(), [&](const auto& m) { return m.first == item->path; });
    if (earlier != moved.end()) {
      // The first record has already moved the file away, so a second move would find nothing. The
      // address is pointed at the copy instead.
      item->parameter->SetValue(u"file://" + earlier->second);
      continue;
    }
    // Numbered by position in the resource list, so names within an article are unique, with gaps
    // where an item was skipped.
    const std::u16string target = cache_ + hex_name(article->id, i);
    // If the move fails the original address stays, and nothing is added to the total.
    if (!MoveFileExW(item->path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) continue;
    item->parameter->SetValue(u"file://" + target);
    used_ = add_size(used_, item->size);
    moved.emplace_back(item->path, target);
  }
  // Comes after the loop, so that the new text carries the addresses set there.
  if (html) article->description = html->tree.ToText();
  article->resources = nullptr;
  return kRssDone;
}
