// HTTPS: the server's chain and name are checked against the system's bundle plus the device's
// own trusted certificates.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/net/tests/http_client.h"
#include "platform/testing/temp_device.h"
#include "tools/fixture-server/certificate.h"
#include "tools/fixture-server/fixture_server.h"

using namespace nettest;

namespace {

// Checks that HTTPS requests succeed only when the server's certificate is trusted by the device,
// names the host and is in date, and that the secure flag alone turns TLS on. Each run makes a
// self-signed certificate, may store it under the device's root and point a network setting at it,
// and starts a TLS server with the same certificate and key. The trust setting is in place before
// the request is made.
void write(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(Https, TheServerIsTrustedOnlyWhenTheDeviceTrustsItsCertificate) {
  enum class Trust { None, File, Folder };
  struct Case {
    const char* name;
    fixture::CertificateOptions cert;
    Trust trust;
    DWORD send_error;
  } cases[] = {
      {"self-signed, not trusted", {}, Trust::None, ERROR_INTERNET_INVALID_CA},
      {"trusted through ca_file", {}, Trust::File, 0},
      {"trusted through ca_dir", {}, Trust::Folder, 0},
      {"trusted, other name", {"other", {"other.test"}, {}, -1, 30}, Trust::File, ERROR_INTERNET_SEC_CERT_CN_INVALID},
      {"trusted, expired", {"old", {"localhost"}, {"127.0.0.1"}, -30, -1}, Trust::File,
       ERROR_INTERNET_SEC_CERT_DATE_INVALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new device for every case, so trust given in one does not reach the next.
    platform::test::TempDevice device;
    auto cert = fixture::make_self_signed(c.cert);
    if (c.trust == Trust::File) {
      write(device.root() / "trust.pem", cert.certificate_pem);
      // The file is named relative to the device's root, whereas the folder below is given by its
      // full path.
      ASSERT_TRUE(device.device().update_setting("network", "ca_file", "trust.pem"));
    } else if (c.trust == Trust::Folder) {
      write(device.root() / "certs" / "fixture.pem", cert.certificate_pem);
      ASSERT_TRUE(device.device().update_setting("network", "ca_dir", (device.root() / "certs").string()));
    }
    fixture::ServerOptions options;
    options.listeners = {{"127.0.0.1", true}};
    options.certificate_pem = cert.certificate_pem;
    options.key_pem = cert.key_pem;
    fixture::Server server(options);
    server.add_route("@path /secure\nHTTP/1.1 200 OK\nContent-Type: text/plain\n\nsecret");

    Reply r = fetch(server.url("/secure"));
    EXPECT_EQ(r.send_error, c.send_error);
    if (c.send_error == 0) {
      EXPECT_EQ(r.status, 200u);
      EXPECT_EQ(r.body, "secret");
      // Stops the test on an empty log, since the next line reads its first entry.
      ASSERT_EQ(server.requests().size(), 1u);
      EXPECT_TRUE(server.requests()[0].tls);
    } else {
      EXPECT_TRUE(server.requests().empty());  // nothing was sent to an unchecked peer
    }
  }
}

TEST(Https, TheSecureFlagMeansTlsOnAnyPort) {
  platform::test::TempDevice device;
  auto cert = fixture::make_self_signed();
  write(device.root() / "trust.pem", cert.certificate_pem);
  ASSERT_TRUE(device.device().update_setting("network", "ca_file", "trust.pem"));
  fixture::ServerOptions options;
  options.listeners = {{"127.0.0.1", true}};
  options.certificate_pem = cert.certificate_pem;
  options.key_pem = cert.key_pem;
  fixture::Server server(options);
  server.add_route("@path /p\nHTTP/1.1 200 OK\n\nover tls");

  // An http address with the secure flag, as a client sends an http address on port 443.
  Options o;
  // The address below says http, so fetch adds no secure flag itself; TLS comes from this one
  // alone, on whatever port the server got.
  o.flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE | INTERNET_FLAG_PRAGMA_NOCACHE;
  Reply r = fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/p", o);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "over tls");
}

}  // namespace
