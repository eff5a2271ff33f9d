// Splitting and canonicalising addresses.
#include <gtest/gtest.h>

#include "platform/api/http.h"

namespace {

struct Cracked {
  BOOL ok;
  DWORD error;
  INTERNET_SCHEME scheme;
  std::u16string host;
  INTERNET_PORT port;
  std::u16string user, password, path, extra;
};

Cracked crack(const std::u16string& url, DWORD flags = 0, bool separate_extra = false) {
  char16_t host[256] = {}, user[64] = {}, password[64] = {}, path[1024] = {}, extra[1024] = {};
  URL_COMPONENTSW c{};
  c.dwStructSize = sizeof c;
  c.lpszHostName = host;
  c.dwHostNameLength = 256;
  c.lpszUserName = user;
  c.dwUserNameLength = 64;
  c.lpszPassword = password;
  c.dwPasswordLength = 64;
  c.lpszUrlPath = path;
  c.dwUrlPathLength = 1024;
  if (separate_extra) {
    c.lpszExtraInfo = extra;
    c.dwExtraInfoLength = 1024;
  }
  Cracked r{};
  r.ok = InternetCrackUrlW(url.c_str(), 0, flags, &c);
  r.error = r.ok ? 0 : GetLastError();
  r.scheme = c.nScheme;
  r.port = c.nPort;
  if (r.ok) {
    r.host.assign(host, c.dwHostNameLength);
    r.user.assign(user, c.dwUserNameLength);
    r.password.assign(password, c.dwPasswordLength);
    r.path.assign(path, c.dwUrlPathLength);
    if (separate_extra) r.extra.assign(extra, c.dwExtraInfoLength);
  }
  return r;
}

TEST(Url, CrackSplitsTheAddressIntoItsParts) {
  struct Case {
    std::u16string url;
    INTERNET_SCHEME scheme;
    std::u16string host;
    INTERNET_PORT port;
    std::u16string path;
  } cases[] = {
      {u"http://quote.example:8080/J006.asp?op=2&uid=9A01", INTERNET_SCHEME_HTTP, u"quote.example", 8080,
       u"/J006.asp?op=2&uid=9A01"},
      {u"https://secure.example/a/b", INTERNET_SCHEME_HTTPS, u"secure.example", 443, u"/a/b"},
      {u"HTTP://Host.Example", INTERNET_SCHEME_HTTP, u"Host.Example", 80, u""},
      {u"http://[::1]:8080/v6", INTERNET_SCHEME_HTTP, u"::1", 8080, u"/v6"},
      {u"ftp://files.example/pub", INTERNET_SCHEME_FTP, u"files.example", 21, u"/pub"},
      {u"http://h/p%20q?x=%26", INTERNET_SCHEME_HTTP, u"h", 80, u"/p%20q?x=%26"},
  };
  for (const auto& c : cases) {
    auto r = crack(c.url, ICU_ESCAPE);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.scheme, c.scheme);
    EXPECT_EQ(r.host, c.host);
    EXPECT_EQ(r.port, c.port);
    EXPECT_EQ(r.path, c.path);  // escapes are kept, so the request goes where the address says
  }
}

TEST(Url, CrackGivesUserPasswordAndExtraInformation) {
  auto r = crack(u"http://an%40n:p%3Aw@h.example/x?y=1#z", ICU_DECODE, true);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.user, u"an@n");
  EXPECT_EQ(r.password, u"p:w");
  EXPECT_EQ(r.path, u"/x");
  EXPECT_EQ(r.extra, u"?y=1#z");
}

TEST(Url, CrackRefusesWhatIsNotAnAddress) {
  struct Case {
    std::u16string url;
    DWORD error;
  } cases[] = {
      {u"no scheme here", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {u"http:/one-slash", ERROR_INTERNET_INVALID_URL},
      {u"http://", ERROR_INTERNET_INVALID_URL},
      {u"http://h:99999/", ERROR_INTERNET_INVALID_URL},
      {u"http://h:8x/", ERROR_INTERNET_INVALID_URL},
      {u"http://[::1/", ERROR_INTERNET_INVALID_URL},
  };
  for (const auto& c : cases) {
    auto r = crack(c.url);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(Url, CrackPointsIntoTheAddressOrAsksForMoreRoom) {
  std::u16string url = u"http://host.example/long/path";
  URL_COMPONENTSW c{};
  c.dwStructSize = sizeof c;
  c.dwHostNameLength = 1;  // no buffer: point into the address
  c.dwUrlPathLength = 1;
  ASSERT_TRUE(InternetCrackUrlW(url.c_str(), 0, 0, &c));
  EXPECT_EQ(std::u16string(c.lpszHostName, c.dwHostNameLength), u"host.example");
  EXPECT_EQ(c.lpszUrlPath, url.c_str() + 19);
  EXPECT_EQ(c.dwUrlPathLength, 10u);

  char16_t small[4];
  URL_COMPONENTSW d{};
  d.dwStructSize = sizeof d;
  d.lpszHostName = small;
  d.dwHostNameLength = 4;
  EXPECT_FALSE(InternetCrackUrlW(url.c_str(), 0, 0, &d));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(d.dwHostNameLength, 13u);

  URL_COMPONENTSW wrong{};
  wrong.dwStructSize = 3;
  EXPECT_FALSE(InternetCrackUrlW(url.c_str(), 0, 0, &wrong));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Url, CanonicalFormEscapesAndTidiesThePath) {
  struct Case {
    std::u16string url;
    DWORD flags;
    std::u16string canonical;
  } cases[] = {
      {u"http://h/a b/../c/./d?q=a b#f g", ICU_BROWSER_MODE, u"http://h/c/d?q=a b#f g"},
      {u"http://h/a b?q=a b", 0, u"http://h/a%20b?q=a%20b"},
      {u"HTTP://h", 0, u"http://h/"},
      {u"http://h/\u00e9t\u00e9", 0, u"http://h/%C3%A9t%C3%A9"},
      {u"http://h/x/../../y", 0, u"http://h/y"},
      {u"http://h/x/..", 0, u"http://h/"},
      {u"http://h/a b/../c", ICU_NO_META | ICU_ENCODE_SPACES_ONLY, u"http://h/a%20b/../c"},
      {u"http://h/a%20b", ICU_DECODE | ICU_NO_ENCODE, u"http://h/a b"},
      {u"http://h/100%", ICU_ENCODE_PERCENT, u"http://h/100%25"},
  };
  for (const auto& c : cases) {
    char16_t out[256];
    DWORD length = 256;
    ASSERT_TRUE(InternetCanonicalizeUrlW(c.url.c_str(), out, &length, c.flags)) << GetLastError();
    EXPECT_EQ(std::u16string(out, length), c.canonical);
  }
  char16_t tiny[4];
  DWORD length = 4;
  EXPECT_FALSE(InternetCanonicalizeUrlW(u"http://h/abc", tiny, &length, 0));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 13u);
  length = 256;
  char16_t out[256];
  EXPECT_FALSE(InternetCanonicalizeUrlW(u"not an address", out, &length, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
}

}  // namespace
