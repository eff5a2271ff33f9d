// The network loader: downloads a channel's feed over HTTP, recognises its format by the root
// element and its "version", hands the document to that format's analyzer, and downloads the
// images an article's description refers to.
#pragma once

#include <string>

#include "feeds/service/pelmo_rss_http.h"
#include "feeds/service/rss_loader.h"
#include "feeds/service/rss_model.h"
#include "platform/api/xml.h"

// Loader options.
inline constexpr LONG kLoaderOptionReserve = 1;         // bytes of the volume that must stay free
inline constexpr LONG kLoaderOptionNotifyWindow = 0x1000;  // the HTTP client's notification window
inline constexpr LONG kLoaderOptionImages = 0x2000;     // nonzero: download article images
inline constexpr LONG kLoaderOptionTempFolder = 0x4000;  // the folder images are downloaded to
inline constexpr LONG kLoaderOptionHttp = 0x5000;       // another HTTP client (counted)
inline constexpr LONG kLoaderOptionGetHttp = 0x6000;    // GetOption: the client (no reference added)

inline constexpr DWORD kLoaderDownloadImages = 0x2000;

// Seconds the requests may take.
inline constexpr int kFeedRequestSeconds = 20;
inline constexpr int kImageRequestSeconds = 10;

// Picks the analyzer by the document element and reads the document into the channel: 200, or
// -21 without a root, attributes, or when the analyzer refuses the document.
LONG AnalyzeFeedDocument(IXMLDOMDocument* document, CPelmoRssChannel* channel);

class CPelmoRssLoaderXml : public CPelmoRssLoader {
 public:
  CPelmoRssLoaderXml();
  ~CPelmoRssLoaderXml() override;

  LONG LoadResources(CPelmoRssArticle* article) override;
  // `mode` is not used: a download always fills the whole channel.
  LONG Load(CPelmoRssChannel* channel, LONG mode) override;
  LONG SetOption(LONG id, ULONG_PTR value) override;
  LONG GetOption(LONG id, ULONG_PTR* value) override;

  CPelmoRssHttp* http = nullptr;  // counted
  DWORD flags = 0;
  DWORD reserveBytes = 0;
  std::u16string tempFolder;  // ends with "\"

  // The address of an image as it is requested: "&amp;" in its spellings becomes "&", and a
  // relative address is resolved against `base`.
  static std::u16string ImageAddress(std::u16string_view src, std::u16string_view base);

 private:
  void SetHttp(CPelmoRssHttp* client);

  std::u16string lastFeedUrl_;  // the base of relative image addresses of articles without a link
};
