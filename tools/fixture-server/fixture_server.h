// A scripted HTTP and HTTPS server on loopback addresses, for tests and benchmarks. It answers
// from routes (see route.h), writes response heads exactly as the route spells them, and logs
// every request it receives: request line, header lines as received, body.
//
// Each listener binds one address (127.0.0.1, 127.0.0.2 ... so that tests can tell hosts apart)
// on a port of its own, chosen by the system. The server runs on threads of its own until it
// is destroyed. This header uses no host socket declarations, so test units that also use the
// platform's socket calls can include it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fixture-server/route.h"

namespace fixture {

struct Listener {
  std::string address = "127.0.0.1";
  bool tls = false;
};

struct ServerOptions {
  std::vector<Listener> listeners{Listener{}};
  // PEM certificate (chain) and key for the TLS listeners.
  std::string certificate_pem;
  std::string key_pem;
};

struct LoggedRequest {
  std::size_t listener = 0;   // which listener it came to
  std::string local_address;  // that listener's address
  bool tls = false;
  std::string line;    // request line as received
  std::string method;
  std::string target;  // as in the request line (absolute form through a proxy)
  std::string version;
  std::vector<std::string> headers;  // as received, in order, without line ends
  std::string body;                  // decoded from chunks when sent chunked

  // The first header of that name (compared without regard to case), empty when none.
  std::string header(std::string_view name) const;
  // The target's path without the query (the path part of an absolute target).
  std::string path() const;
};

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port(std::size_t listener = 0) const;
  // "http://127.0.0.1:port" + path (https for a TLS listener).
  std::string url(std::string_view path, std::size_t listener = 0) const;

  // Routes are matched in the order they were added; throws std::invalid_argument for a
  // route text that does not parse.
  void add_route(std::string_view text);
  void add_route(Route route);
  // Every *.route file of a folder, in name order.
  void add_routes_from(const std::filesystem::path& folder);

  std::vector<LoggedRequest> requests() const;
  // Waits (real time) until `count` requests were logged; false when the time ran out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  void clear_log();
  // Lets every response waiting at this @gate go on (and later ones pass it at once).
  void open_gate(const std::string& name);
  // Called with each request as it is logged (the command-line tool writes its log with it).
  void on_request(std::function<void(const LoggedRequest&)> observer);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace fixture
