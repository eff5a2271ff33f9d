/*
 * Stores user names and passwords for the HTTP client and decides which addresses each one belongs
 * to. Add builds records through CreateAuth, which prepares the Basic header line at once, and
 * reuses the index of a record that already covers the prefix. Find and Get search from the last
 * record back. The address tests rest on CredentialCovers, which splits both addresses with
 * site_of and compares the parts. The array holds bare pointers that it owns, so a record must be
 * released through FreeAuth.
 */
#include "feeds/service/pelmo_http_auths.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "feeds/util/text_encoding.h"
#include "platform/api/codepage.h"
#include "platform/api/http.h"
#include "platform/base/text.h"

namespace {

std::string utf8_of(std::u16string_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

struct Site {
  INTERNET_SCHEME scheme;
  std::u16string host;
  INTERNET_PORT port;
  std::u16string path;  // without the query
};

std::optional<Site> site_of(LPCWSTR url) {
  URL_COMPONENTSW c{};
  c.dwStructSize = sizeof c;
  // A nonzero length with a null pointer asks for a pointer into `url` instead of a copy, so the
  // parts are copied into the Site before returning.
  c.dwHostNameLength = 1;
  c.dwUrlPathLength = 1;
  c.dwExtraInfoLength = 1;  // keeps the query out of the path
  if (!url || !InternetCrackUrlW(url, 0, 0, &c)) return std::nullopt;
  if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
  if (!c.lpszHostName || c.dwHostNameLength == 0) return std::nullopt;
  Site s{c.nScheme, std::u16string(c.lpszHostName, c.dwHostNameLength), c.nPort, {}};
  if (c.lpszUrlPath) s.path.assign(c.lpszUrlPath, c.dwUrlPathLength);
  return s;
}

// Null matches every user; otherwise the names must be equal, case included.
bool same_user(LPCWSTR wanted, LPCWSTR user) { return !wanted || platform::u16_view(wanted) == platform::u16_view(user); }

// Add's test: a record covers the new prefix, or both belong to no address.
bool covers_prefix(LPCWSTR recordPrefix, LPCWSTR prefix) {
  bool record_empty = platform::u16_view(recordPrefix).empty(), empty = platform::u16_view(prefix).empty();
  if (record_empty || empty) return record_empty && empty;
  return CredentialCovers(recordPrefix, prefix);
}

}  // namespace

bool CredentialCovers(LPCWSTR prefix, LPCWSTR url) {
  if (platform::u16_view(prefix).empty()) return false;
  auto p = site_of(prefix), u = site_of(url);
  if (!p || !u || p->scheme != u->scheme || p->port != u->port || !platform::equal_nocase(p->host, u->host))
    return false;
  std::u16string_view pp = p->path, up = u->path;
  if (pp.empty() || pp == u"/") return true;
  if (!up.starts_with(pp)) return false;
  // The size test must stand before the index: with equal paths there is no character at
  // pp.size().
  return pp.back() == u'/' || up.size() == pp.size() || up[pp.size()] == u'/';
}

_PELMOHTTP_AUTH* CPelmoHttpAuths::CreateAuth(LPCWSTR userName, LPCWSTR password, LPCWSTR urlPrefix) {
  std::u16string_view user = platform::u16_view(userName), pass = platform::u16_view(password),
                      prefix = platform::u16_view(urlPrefix);
  std::string credential = utf8_of(user) + ":" + utf8_of(pass);
  std::u16string header = u"Authorization: Basic " + platform::utf8_to_utf16(Base64Encode(credential));
  // The 4 is one terminator for each text.
  std::size_t units = prefix.size() + user.size() + pass.size() + header.size() + 4;
  void* block = ::operator new(sizeof(_PELMOHTTP_AUTH) + units * sizeof(WCHAR));
  auto* auth = new (block) _PELMOHTTP_AUTH{0, nullptr, nullptr, nullptr, nullptr};
  auto* texts = reinterpret_cast<WCHAR*>(auth + 1);
  auto place = [&](std::u16string_view text) {
    WCHAR* at = texts;
    std::memcpy(at, text.data(), text.size() * sizeof(WCHAR));
    at[text.size()] = 0;
    texts += text.size() + 1;
    return at;
  };
  auth->urlPrefixText = place(prefix);
  auth->userName = place(user);
  auth->password = place(pass);
  auth->headerLine = place(header);
  // The plain credential is not left behind in the scratch text.
  std::fill(credential.begin(), credential.end(), '\0');
  return auth;
}

// Mirrors CreateAuth's placement new on raw storage; the texts lie in the same block and go with
// it, so a plain delete would not match.
void CPelmoHttpAuths::FreeAuth(_PELMOHTTP_AUTH* auth) {
  if (!auth) return;
  auth->~_PELMOHTTP_AUTH();
  ::operator delete(auth);
}

int CPelmoHttpAuths::Find(LPCWSTR userName, LPCWSTR url) const {
  for (int i = GetCount() - 1; i >= 0; --i) {
    const _PELMOHTTP_AUTH* a = (*this)[i];
    if (same_user(userName, a->userName) && (!url || CredentialCovers(a->urlPrefixText, url))) return i;
  }
  return -1;
}

_PELMOHTTP_AUTH* CPelmoHttpAuths::Get(LPCWSTR userName, LPCWSTR url) const {
  int i = Find(userName, url);
  return i < 0 ? nullptr : (*this)[i];
}

int CPelmoHttpAuths::Add(LPCWSTR userName, LPCWSTR password, LPCWSTR urlPrefix) {
  if (platform::u16_view(userName).empty()) return -1;
  int found = -1;
  for (int i = GetCount() - 1; i >= 0 && found < 0; --i)
    if (same_user(userName, (*this)[i]->userName) && covers_prefix((*this)[i]->urlPrefixText, urlPrefix)) found = i;
  // With an unchanged password the old record stays as it is, including its prefix and schemeFlag.
  if (found >= 0 && platform::u16_view((*this)[found]->password) == platform::u16_view(password)) return found;
  // The new record is built before the old one is freed, so the arguments may point into the old
  // record's texts. Pointers that Get returned for the old record end here, and schemeFlag starts
  // again at 0.
  _PELMOHTTP_AUTH* auth = CreateAuth(userName, password, urlPrefix);
  if (found >= 0) {
    FreeAuth((*this)[found]);
    (*this)[found] = auth;
    return found;
  }
  Append() = auth;
  return GetCount() - 1;
}

void CPelmoHttpAuths::RemoveAll() {
  // The records are freed while the array still holds their pointers.
  for (auto* a : *this) FreeAuth(a);
  Release();
}
