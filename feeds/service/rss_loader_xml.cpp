/*
 * Turns a feed address into a filled channel: the HTTP client fetches the body, MSXML parses it,
 * and the analyzer chosen for its root element reads it. Load and LoadResources share one counted
 * client and use it for one request at a time. Load also remembers the feed's address, which
 * LoadResources needs as the base for articles without a link, so for those Load has to run first
 * on the same loader.
 */
#include "feeds/service/rss_loader_xml.h"

#include <memory>

#include "feeds/service/private_heap.h"
#include "feeds/service/rss_analyzers.h"
#include "feeds/service/rss_storage_neat.h"
#include "feeds/util/diag_log.h"
#include "platform/api/files.h"
#include "platform/api/time.h"
#include "platform/api/wide_format.h"

using platform::ComRef;

namespace {

bool StopsEverything(LONG result) { return result >= -14 && result <= -1; }

// Milliseconds and the day of the week are left out: an HTTP date has whole seconds, so a
// difference in those fields would not mean a newer feed.
bool SameSecond(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// Each step runs only if the one before succeeded, and `local` is written by the last one.
// FileTimeToLocalFileTime applies the offset in force now, not the one of the date.
bool UtcToLocal(const SYSTEMTIME& utc, SYSTEMTIME* local) {
  FILETIME file{}, localFile{};
  return SystemTimeToFileTime(&utc, &file) && FileTimeToLocalFileTime(&file, &localFile) &&
         FileTimeToSystemTime(&localFile, local);
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

LONG AnalyzeFeedDocument(IXMLDOMDocument* document, CPelmoRssChannel* channel) {
  if (!document || !channel) return kRssBadXml;
  ComRef<IXMLDOMElement> root;
  if (document->get_documentElement(root.put()) != S_OK || !root) return kRssBadXml;
  ComRef<IXMLDOMNamedNodeMap> attributes;
  if (root->get_attributes(attributes.put()) != S_OK || !attributes) return kRssBadXml;
  std::u16string version;
  ComRef<IXMLDOMNode> versionNode;
  if (attributes->getNamedItem(u"version", versionNode.put()) == S_OK && versionNode) {
    platform::Bstr text;
    if (versionNode->get_text(text.put()) == S_OK) version = text.view();
  }
  platform::Bstr tagName;
  if (root->get_tagName(tagName.put()) != S_OK) return kRssBadXml;
  std::unique_ptr<CPelmoRssAnalyzer> analyzer = MakeAnalyzer(DetectFeedFormat(tagName.view(), version), document);
  return analyzer && analyzer->Analyze(channel) ? kRssDone : kRssBadXml;
}

CPelmoRssLoaderXml::CPelmoRssLoaderXml() { SetHttp(new CPelmoRssHttp(nullptr)); }

CPelmoRssLoaderXml::~CPelmoRssLoaderXml() { SetHttp(nullptr); }

// The new client gets its reference before the old one loses its own, so setting the same client
// again cannot destroy it in between. Null just drops the held client.
void CPelmoRssLoaderXml::SetHttp(CPelmoRssHttp* client) {
  if (client) client->AddRef();
  if (CPelmoRssHttp* old = std::exchange(http, client)) old->Release();
}

LONG CPelmoRssLoaderXml::SetOption(LONG id, ULONG_PTR value) {
  switch (id) {
    case kLoaderOptionReserve:
      reserveBytes = static_cast<DWORD>(value);
      return kRssDone;
    // The window goes to the client held at this moment and is not remembered here, so a client
    // set later through kLoaderOptionHttp has to be given it again.
    case kLoaderOptionNotifyWindow:
      if (http) http->SetNotifyWindow(reinterpret_cast<HWND>(value));
      return kRssDone;
    case kLoaderOptionImages:
      if (value) flags |= kLoaderDownloadImages;
      else flags &= ~kLoaderDownloadImages;
      return kRssDone;
    // LoadResources joins folder and file name without a separator, so the backslash is added
    // here: "C:\Temp" becomes "C:\Temp\". Null counts as an empty text and yields "\" alone.
    case kLoaderOptionTempFolder: {
      const WCHAR* text = reinterpret_cast<const WCHAR*>(value);
      tempFolder = text ? text : u"";
      if (tempFolder.empty() || tempFolder.back() != u'\\') tempFolder += u'\\';
      return kRssDone;
    }
    case kLoaderOptionHttp:
      SetHttp(reinterpret_cast<CPelmoRssHttp*>(value));
      return kRssDone;
    default:
      return kRssUnsupported;
  }
}

LONG CPelmoRssLoaderXml::GetOption(LONG id, ULONG_PTR* value) {
  if (id != kLoaderOptionGetHttp) return kRssUnsupported;
  if (!value) return kRssMissingArgument;
  *value = reinterpret_cast<ULONG_PTR>(http);
  return kRssDone;
}

LONG CPelmoRssLoaderXml::Load(CPelmoRssChannel* channel, LONG) {
  if (!channel || !http) return kRssFailed;
  lastFeedUrl_ = channel->url;
  const int status = http->Get(channel->url.c_str(), kFeedRequestSeconds);
  if (status < 200 || status > 399) return status;

  SYSTEMTIME modified{};
  DWORD length = sizeof modified;
  if (http->QueryInfo(HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &modified, &length)) {
    SYSTEMTIME local{};
    if (UtcToLocal(modified, &local)) {
      // The header is compared after its conversion to local time: at UTC+1 a header of 12:00:00
      // matches a stored 13:00:00, and the body is not read.
      if (SameSecond(local, channel->pubDate)) {
        http->CloseRequest();
        return kRssNotModified;
      }
      channel->pubDate = local;
    }
  }

  // A body the private heap cannot hold fails this channel only; the update loops go on.
  const LONGLONG announced = http->GetContentLength();
  if (announced > static_cast<LONGLONG>(kPrivateHeapMaximumSize)) {
    WriteLog(u"Feed %s announces %I64d bytes, more than %u can be read\r\n", channel->url.c_str(), announced,
             static_cast<unsigned>(kPrivateHeapMaximumSize));
    http->CloseRequest();
    return kRssFailed;
  }
  const WCHAR* text = nullptr;
  const int chars = http->ReadXml(&text, kFeedRequestSeconds);
  // Without an announced length the limit shows itself only while reading, so running out of
  // memory is taken as an oversized body. If a length was announced and passed the check above,
  // the result goes on to the general tests below.
  if (chars == kRssOutOfMemory && announced < 0) {
    WriteLog(u"Feed %s sends more than %u bytes\r\n", channel->url.c_str(), static_cast<unsigned>(kPrivateHeapMaximumSize));
    http->CloseRequest();
    return kRssFailed;
  }
  if (StopsEverything(chars)) return chars;
  if (chars <= 0 || !text) {
    // A document the scan refuses is reported as such; an empty, cut or undecodable body is
    // no usable body.
    http->CloseRequest();
    return chars == kRssBadXml ? kRssBadXml : kRssFailed;
  }
  channel->fileSize = static_cast<DWORD>(chars) * 2;

  ComRef<IXMLDOMDocument> document;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IXMLDOMDocument, document.put_void())) ||
      !document) {
    http->CloseRequest();
    return kRssFailed;
  }
  document->put_async(VARIANT_FALSE);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // The text is still the client's pointer and nothing here copies it, so it is parsed before
  // CloseRequest. A parse failure comes back as S_FALSE, which FAILED would let pass; hence the
  // comparison with S_OK below.
  const HRESULT hr = document->loadXML(text, &loaded);
  http->CloseRequest();
  if (hr != S_OK || loaded != VARIANT_TRUE) return kRssBadXml;
  return AnalyzeFeedDocument(document.get(), channel);
}

// Works in three steps: unescape, trim, resolve. A replaced "&amp;" is skipped as a whole, so
// "&amp;amp;" becomes "&amp;" and is not unescaped twice.
std::u16string CPelmoRssLoaderXml::ImageAddress(std::u16string_view src, std::u16string_view base) {
  std::u16string address;
  address.reserve(src.size());
  for (std::size_t i = 0; i < src.size();) {
    if (src[i] == u'&' && i + 5 <= src.size()) {
      const std::u16string_view word = src.substr(i, 5);
      if (word == u"&amp;" || word == u"&AMP;" || word == u"&Amp;" || word == u"&AMp;" || word == u"&AmP;") {
        address += u'&';
        i += 5;
        continue;
      }
    }
    address += src[i++];
  }
  const std::size_t blank = address.find_first_not_of(u" \t\r\n");
  address.erase(0, blank == std::u16string::npos ? address.size() : blank);
  while (!address.empty() && (address.back() == u' ' || address.back() == u'\t' || address.back() == u'\r' ||
                              address.back() == u'\n'))
    address.pop_back();

  // Relative addresses are resolved against the base (absolute ones and bases without a scheme
  // stay as they are).
  if (StartsWithNoCase(address, u"http://") || StartsWithNoCase(address, u"https://") || address.empty())
    return address;
  const std::size_t scheme = base.find(u"://");
  if (scheme == std::u16string_view::npos) return address;
  if (address.rfind(u"//", 0) == 0) return std::u16string(base.substr(0, scheme + 1)) + address;
  const std::size_t pathStart = base.find(u'/', scheme + 3);
  const std::u16string_view origin = base.substr(0, pathStart);
  if (address.front() == u'/') return std::u16string(origin) + address;
  std::u16string_view folder = pathStart == std::u16string_view::npos ? std::u16string_view(u"/") : base.substr(pathStart);
  // The query goes first because it may hold slashes itself: a base path "/news/list?from=/a/b" is
  // cut to "/news/list", then to "/news/", and "pic.png" ends up as "/news/pic.png".
  folder = folder.substr(0, folder.find_first_of(u"?#"));
  folder = folder.substr(0, folder.rfind(u'/') + 1);
  return std::u16string(origin) + std::u16string(folder) + address;
}

LONG CPelmoRssLoaderXml::LoadResources(CPelmoRssArticle* article) {
  if (!(flags & kLoaderDownloadImages)) return kRssDone;
  if (!article || !http) return kRssFailed;
  CZrSafeObjectPtr<CPelmoRssResourcesHtml> resources(new CPelmoRssResourcesHtml);
  // Attached before the first download, so a return in mid-loop leaves the article with the
  // records made so far. An article without images gets null again.
  article->resources = resources.get();
  resources->tree.Parse(article->description);
  CZrArray<CPelmoRssHtmlTag*> tags = resources->tree.FindTags(u"img");
  if (tags.GetCount() == 0) {
    article->resources = nullptr;
    return kRssDone;
  }
  const std::u16string base = article->link.empty() ? lastFeedUrl_ : article->link;

  LONG result = kRssDone;
  bool endedEarly = false;
  for (std::int32_t i = tags.GetCount() - 1; i >= 0;) {
    CPelmoRssHtmlParameter* src = CPelmoRssHtmlTree::FindParameter(tags[i], u"src");
    if (!src) {
      --i;
      continue;
    }
    const std::u16string value(src->Value());
    const std::u16string address = ImageAddress(value, base);
    const int status = http->Get(address.c_str(), kImageRequestSeconds);
    if (StopsEverything(status)) return status;  // the files so far and the records stay

    std::u16string path;
    DWORD size = 0;
    if (status >= 200 && status <= 399) {
      path = platform::format_wide_text(u"%srss_%08u_%ld.img", tempFolder.c_str(), static_cast<unsigned>(article->id),
                                        static_cast<long>(i));
      if (reserveBytes != 0) {
        ULARGE_INTEGER available{};
        if (!GetDiskFreeSpaceExW(tempFolder.c_str(), &available, nullptr, nullptr) ||
            available.QuadPart < reserveBytes) {
          result = kRssStoreLimit;
          endedEarly = true;
          break;
        }
      }
      int got = http->DownloadFile(path.c_str(), 20, kImageDownloadCap);
      if (got == kHttpFileError) got = kRssStorageMissing;
      if (StopsEverything(got) || got == kRssStoreLimit || got == kRssStorageMissing) {
        result = got;
        endedEarly = true;
        break;
      }
      // Another failure costs this image only: its tags still get a record, with an empty path and
      // size 0.
      if (got < 0) path.clear();
      else size = static_cast<DWORD>(got);
    } else {
      http->CloseRequest();
    }

    // Earlier tags of the same address share this download.
    std::int32_t removed = 0;
    // Resolved addresses are compared, so a relative and a full spelling of one image match. Going
    // downwards keeps RemoveAt from shifting tags not looked at yet.
    for (std::int32_t j = i - 1; j >= 0; --j) {
      CPelmoRssHtmlParameter* other = CPelmoRssHtmlTree::FindParameter(tags[j], u"src");
      if (!other || ImageAddress(other->Value(), base) != address) continue;
      resources->items.Append() = CPelmoRssResourceFile(other, path, size);
      tags.RemoveAt(j);
      ++removed;
    }
    resources->items.Append() = CPelmoRssResourceFile(src, path, size);
    // Each removal moved the current tag down by one. With i = 5 and doubles at 1 and 3 it now
    // stands at 3, and the next one is at 5 - 3 = 2, formerly 4.
    i -= removed + 1;
  }
  // The pattern is not limited to this article: it also covers images of other articles that are
  // still in the temporary folder.
  if (endedEarly) {
    RssDeleteFiles(tempFolder + u"rss_*.img");
    return result;
  }
  http->CloseRequest();
  return kRssDone;
}
