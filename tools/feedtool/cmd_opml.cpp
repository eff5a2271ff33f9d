// feedtool opml FILE: what the feed reader makes of a channel list.
// feedtool opml-copy IN OUT: reads a channel list and writes it back as the service saves it.
#include <cstdio>
#include <string>

#include "feeds/service/rss_model.h"
#include "feeds/util/diag_log.h"
#include "platform/api/errors.h"
#include "platform/api/files.h"
#include "tools/feedtool/command.h"

namespace feedtool {

namespace {

// Loads an OPML file into a CPelmoRssCategorys set and either prints the set or saves it to a
// second path. Both handlers check the argument count, call load() and go on only when it returns
// nonzero; otherwise read_failure() works out the message. The set is a local of each handler, so
// nothing is shared between runs. The two static objects at the end register the handlers before
// main() starts, which is how the command line finds them.
std::string channels(std::int32_t n) { return std::to_string(n) + (n == 1 ? " channel" : " channels"); }

void print_channels(CPelmoRssCategory& category) {
  for (std::int32_t i = 0; i < category.GetCount(); ++i) {
    const CPelmoRssChannel& channel = *category[i];
    std::printf("  channel %d flags 0x%04x file %s url %s name \"%s\"\n", channel.id, channel.flags,
                printable(channel.fileName).c_str(), printable(channel.url).c_str(), printable(channel.name).c_str());
  }
}

// The reason a read failed, for a person: the reader logs a wrong root element.
std::string read_failure(const std::string& file) {
  std::u16string path = phone_path(file);
  // The attribute query separates a path that cannot be reached from a file that was there but
  // refused. A missing file gives "cannot be opened: error 2"; an RSS file falls through to the
  // OPML message.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
    return file + ": cannot be opened: error " + std::to_string(GetLastError());
  std::string text = file + ": not an OPML channel list";
  // The log is named only when a log path is set.
  if (!GetLogPath().empty()) text += " (see the log " + printable(GetLogPath()) + ")";
  return text;
}

int load(CPelmoRssCategorys& set, const std::string& file) {
  std::u16string path = phone_path(file);
  return set.LoadOpmlFile(path.c_str());
}

int opml(const Args& args) {
  static const char kUsage[] = "opml FILE";
  if (args.size() != 1) return usage_error(kUsage);
  CPelmoRssCategorys set;
  if (!load(set, args[0])) return fail(read_failure(args[0]));
  std::printf("title \"%s\"\n", printable(set.title).c_str());
  if (!set.description.empty()) std::printf("description \"%s\"\n", printable(set.description).c_str());
  std::printf("%d categories, %s, highest channel id %d\n", set.categories.GetCount(),
              channels(set.channels.GetCount()).c_str(), set.highestChannelId);
  for (std::int32_t i = 0; i < set.categories.GetCount(); ++i) {
    CPelmoRssCategory& category = *set.categories[i];
    std::printf("category %d \"%s\" (%s)\n", category.id, printable(category.name).c_str(),
                channels(category.GetCount()).c_str());
    print_channels(category);
  }
  // The default category is not an element of set.categories, so the loop above misses it and the
  // category count leaves it out, while set.channels does count its channels. A list with 7
  // channels in five categories and 1 here prints "5 categories, 8 channels".
  std::printf("default category (%s)\n", channels(set.defaultCategory->GetCount()).c_str());
  print_channels(*set.defaultCategory);
  return 0;
}

int opml_copy(const Args& args) {
  static const char kUsage[] = "opml-copy IN OUT";
  if (args.size() != 2) return usage_error(kUsage);
  CPelmoRssCategorys set;
  if (!load(set, args[0])) return fail(read_failure(args[0]));
  std::u16string out = phone_path(args[1]);
  // Reached only after a good read, so a refused input never creates the output file.
  if (!set.SaveOpml(out.c_str(), true))
    return fail(args[1] + ": cannot be written: error " + std::to_string(GetLastError()));
  std::printf("%s: %d categories, %s written to %s\n", args[0].c_str(), set.categories.GetCount(),
              channels(set.channels.GetCount()).c_str(), args[1].c_str());
  return 0;
}

const FeedCommand kOpml("opml", "opml FILE", opml);
const FeedCommand kOpmlCopy("opml-copy", "opml-copy IN OUT", opml_copy);

}  // namespace

}  // namespace feedtool
