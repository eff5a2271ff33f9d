// feedtool store ROOT: what a feed storage holds under ROOT: the index records, then every
// channel file with its header and each record's id, status bits, date and title.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/zr_neat.h"
#include "feeds/service/zr_serializer.h"
#include "platform/api/files.h"
#include "tools/feedtool/command.h"

namespace feedtool {

namespace {

// Opens the record files of a feed storage one after another and prints what they hold, changing
// nothing. store() first makes sure the feeds folder exists, then walks the index, then the
// channel files that channel_files() finds in the folder, whether or not the index knows them.
// Each file is read the same way: Open(), then GoTo() from record 1 upwards with ReadCurrent() for
// the fields. A file that cannot be read gets a line of its own and the listing goes on, so the
// exit code is still 0.
std::string date_text(const SYSTEMTIME& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

// strnlen stops at the size of the name array, so a name that fills it with no terminating zero is
// not read past its end.
std::string header_text(const CZrNeatFile& file) {
  const char* name = file.Header().name;
  return "object \"" + std::string(name, strnlen(name, sizeof file.Header().name)) + "\", capacity " + std::to_string(file.Capacity()) + ", " +
         std::to_string(file.Count()) + (file.Count() == 1 ? " record" : " records");
}

// The names of the channel files in the folder ("%04d.ch"), in order.
std::vector<std::u16string> channel_files(const std::u16string& feeds) {
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW data{};
  HANDLE h = FindFirstFileW((feeds + u"*.ch").c_str(), &data);
  // A folder with no match ends here with an empty list, and store() then prints the index alone.
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  // FindFirstFileW promises no order. Names padded with zeros sort by number as text, so 0003.ch
  // comes before 0012.ch.
  std::sort(names.begin(), names.end());
  return names;
}

int store(const Args& args) {
  if (args.size() != 1) return usage_error("store ROOT");
  std::u16string root = phone_path(args[0]);
  if (root.empty() || root.back() != u'\\') root += u'\\';
  const std::u16string feeds = root + u"feeds\\";
  // The attributes are asked for without the trailing backslash: "\Data\Fenmoor\feeds\" is queried
  // as "\Data\Fenmoor\feeds".
  const DWORD attributes = GetFileAttributesW(feeds.substr(0, feeds.size() - 1).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return fail(printable(root) + ": no feed storage (no feeds folder)");

  CZrNeatFile index;
  const long opened = index.Open(feeds + u"_feeds.idx");
  if (opened != 0) {
    std::printf("index: cannot be read (%s)\n",
                opened == -1 ? "not a record file" : ("error " + std::to_string(opened)).c_str());
  } else {
    std::printf("index: %s\n", header_text(index).c_str());
    // Record numbers start at 1, and GoTo() returns the number it reached. With 2 records GoTo(3)
    // does not return 3, which ends the loop; an empty file ends it at once.
    for (long n = 1; index.GoTo(n) == n; ++n) {
      CZrNeatRecord& r = index.ReadCurrent();
      // Zeroed for each record, so no date is carried over from the one before.
      SYSTEMTIME date{};
      r.Field("pubDate").GetDate(date);
      std::printf("  channel %ld: %ld articles, %ld unread, %s\n", r.Field("id").GetInt(), r.Field("itemCount").GetInt(),
                  r.Field("unreadedTimes").GetInt(), date_text(date).c_str());
    }
  }
  index.Close();

  for (const auto& name : channel_files(feeds)) {
    CZrNeatFile file;
    const long result = file.Open(feeds + name);
    if (result != 0) {
      std::printf("%s: cannot be read (%s)\n", printable(name).c_str(),
                  result == -1 ? "not a record file" : ("error " + std::to_string(result)).c_str());
      continue;
    }
    std::printf("%s: %s\n", printable(name).c_str(), header_text(file).c_str());
    CZrSerializer serializer(RssArticleProperties());
    for (long n = 1; file.GoTo(n) == n; ++n) {
      CZrNeatRecord& r = file.ReadCurrent();
      SYSTEMTIME date{};
      r.Field("pubDate").GetDate(date);
      // The title is not a field of the record: it is one of the properties serialized into the
      // "string" field. ReadAll() has to run on this record's stream before GetValue() or
      // IsDamaged() is asked.
      serializer.SetStreams(r.Field("string").InputStream(), nullptr);
      serializer.ReadAll();
      // Damage can show in the record itself or in its serialized properties. Either one marks the
      // line, which is still printed with what could be read.
      const bool damaged = r.IsDamaged() || serializer.IsDamaged();
      // The mask keeps the low 16 bits, so a negative status prints as four hex digits: -1 gives
      // 0xffff.
      std::printf("  %08lx status 0x%04lx %s \"%s\"%s\n", static_cast<unsigned long>(r.Field("id").GetInt()),
                  static_cast<unsigned long>(r.Field("status").GetInt() & 0xFFFF), date_text(date).c_str(),
                  printable(std::u16string(serializer.GetValue("title").TextView())).c_str(),
                  damaged ? " (damaged)" : "");
    }
    // Detaches the last record's stream before the file it came from goes out of scope.
    serializer.SetStreams(nullptr, nullptr);
  }
  return 0;
}

const FeedCommand kStore("store", "store ROOT", store);

}  // namespace

}  // namespace feedtool
