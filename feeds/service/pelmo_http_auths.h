// The HTTP client's credentials: a user name and password for the addresses under a prefix,
// with the "Authorization: Basic" line ready to send once a server asks for Basic.
//
// A credential goes only where it belongs: to addresses with the scheme, host and port of its
// prefix whose path begins with the prefix's path at a "/". A credential with an empty prefix
// belongs to no address.
#pragma once

#include "feeds/zr/zr_array.h"
#include "platform/api/types.h"

// One allocation: the record and its four texts behind it.
struct _PELMOHTTP_AUTH {
  DWORD schemeFlag;  // 1 once the server asked for Basic for this credential, else 0
  LPWSTR urlPrefixText;
  LPWSTR userName;
  LPWSTR password;
  LPWSTR headerLine;  // "Authorization: Basic " + Base64 of the UTF-8 "user:password"
};

class CPelmoHttpAuths : public CZrArray<_PELMOHTTP_AUTH*> {
 public:
  CPelmoHttpAuths() = default;
  CPelmoHttpAuths(const CPelmoHttpAuths&) = delete;
  CPelmoHttpAuths& operator=(const CPelmoHttpAuths&) = delete;
  ~CPelmoHttpAuths() override { RemoveAll(); }

  // The credential's index: a record of the same user that covers the prefix keeps its index
  // (replaced when the password differs), else a new one is appended. -1 for an empty user name.
  int Add(LPCWSTR userName, LPCWSTR password, LPCWSTR urlPrefix);
  // From the last record to the first: the first of this user (any user when none is given)
  // that belongs to the address (any when none is given); -1 when there is none.
  int Find(LPCWSTR userName, LPCWSTR url) const;
  _PELMOHTTP_AUTH* Get(LPCWSTR userName, LPCWSTR url) const;
  void RemoveAll();

  static _PELMOHTTP_AUTH* CreateAuth(LPCWSTR userName, LPCWSTR password, LPCWSTR urlPrefix);
  static void FreeAuth(_PELMOHTTP_AUTH* auth);
};

// Whether a credential for `prefix` belongs to `url` (both absolute http or https addresses).
bool CredentialCovers(LPCWSTR prefix, LPCWSTR url);
