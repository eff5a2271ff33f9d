// Throw-away TLS certificates for the fixture server, made when a test runs (never stored).
#pragma once

#include <string>
#include <vector>

namespace fixture {

struct CertificateOptions {
  std::string common_name = "fixture";
  std::vector<std::string> dns_names{"localhost"};
  std::vector<std::string> ip_addresses{"127.0.0.1"};
  // Validity relative to now, in days (a past `not_after_days` makes an expired certificate).
  int not_before_days = -1;
  int not_after_days = 30;
};

struct Certificate {
  std::string certificate_pem;
  std::string key_pem;
};

// A self-signed certificate (P-256 key, usable as its own authority).
Certificate make_self_signed(const CertificateOptions& options = {});

}  // namespace fixture
