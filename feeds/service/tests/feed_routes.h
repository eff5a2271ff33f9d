// Small RSS 2.0 feeds and the fixture server's routes that serve them, for the service's
// update and kill tests.
#pragma once

#include <string>

#include "tools/fixture-server/fixture_server.h"

namespace service_test {

// A feed `name` with items first .. first + count - 1, each with its own guid, link and date.
inline std::string Feed(const std::string& name, int first, int count) {
  std::string items;
  for (int k = first; k < first + count; ++k)
    items += "<item><title>" + name + " item " + std::to_string(k) + "</title><guid>" + name + "-" + std::to_string(k) +
             "</guid><link>http://example.com/" + name + "/" + std::to_string(k) +
             "</link><description>d</description><pubDate>Fri, 12 Oct 2007 09:" + std::to_string(10 + k % 50) +
             ":00 GMT</pubDate></item>";
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + name +
         "</title><link>http://example.com/</link><description>d</description>" + items + "</channel></rss>";
}

// A route that answers `body` with status 200 and this content type.
inline fixture::Route OkRoute(const std::string& path, const std::string& content_type, const std::string& body) {
  fixture::Route route;
  route.path = path;
  route.head = {"HTTP/1.1 200 OK", "Content-Type: " + content_type};
  route.body = body;
  return route;
}

inline fixture::Route FeedRoute(const std::string& path, const std::string& body) {
  return OkRoute(path, "text/xml", body);
}

}  // namespace service_test
