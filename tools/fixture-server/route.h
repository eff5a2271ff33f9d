// A scripted route of the fixture server. Its text is a list of directives, then the response
// head exactly as it is to be sent (status line and header lines; line ends become CR LF),
// a blank line, and the body, byte for byte:
//
//   @path /short              target path to answer (required; the query is ignored unless
//                             the path given has one)
//   @method POST              only this method (default: any)
//   @host 127.0.0.2           only requests that came to this listener address
//   @length auto|none|chunked auto: add Content-Length unless the head has one; none: no
//                             length, the connection closes after the body; chunked: send the
//                             body in chunks (adding Transfer-Encoding unless the head has it)
//   @chunk-size 4096          size of the chunks, and of the pieces of @drip
//   @drip 100                 milliseconds between pieces of the body
//   @gzip                     compress the body with gzip before sending (the head says
//                             Content-Encoding itself, as written)
//   @delay 2000               milliseconds before the head
//   @cut 100                  send only 100 bytes of the body, then close cleanly
//   @reset 100                send only 100 bytes of the body, then reset the connection
//   @stall 100                send 100 bytes of the body, then hold the connection until the
//                             client goes away or the server stops
//   @gate name 100            after 100 bytes of the body, wait until the test opens the gate
//                             (Server::open_gate), then go on
//   @auth user:password       Basic authentication: without these credentials the answer is
//                             401 with a Basic challenge
//   @realm text               the challenge's realm (default "fixture")
//   @body-size 400000         a generated body of this many bytes (when the text has none)
//   @body-file name           the body from a file beside the route
//   @times 1                  answer only this many requests; later ones go to the next
//                             matching route (a folder can hold a first and a second version)
//
// In the head, ${port} is the port of the listener the request came to and ${port:N} that of
// listener N, so that a redirect can name another listener.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

struct LoggedRequest;

struct Route {
  std::string path;
  std::string method;
  std::string host;
  enum class Length { Auto, None, Chunked } length = Length::Auto;
  std::size_t chunk_size = 4096;
  int drip_ms = 0;
  bool gzip = false;
  int delay_ms = 0;
  std::optional<std::size_t> cut;
  std::optional<std::size_t> reset;
  std::optional<std::size_t> stall;
  std::string gate;
  std::size_t gate_at = 0;
  std::string auth;  // "user:password"
  std::string realm = "fixture";
  std::size_t times = 0;  // 0: without limit
  std::vector<std::string> head;  // status line first
  std::string body;
  // A computed route (added in code, never parsed): called for each request it answers with
  // the request (its whole target, query included), the listener's index and a copy of this
  // route without `compute`, whose head, body and directives it may change before it is sent.
  std::function<void(const LoggedRequest& request, std::size_t listener, Route& reply)> compute;
};

// Throws std::invalid_argument naming the problem. `folder` is where @body-file names are found.
Route parse_route(std::string_view text, const std::filesystem::path& folder = {});

// The generated body of @body-size: a repeating, position-dependent byte pattern.
std::string generated_body(std::size_t size);

// `data` as one gzip member (what a route with @gzip sends).
std::string gzip(const std::string& data);

}  // namespace fixture
