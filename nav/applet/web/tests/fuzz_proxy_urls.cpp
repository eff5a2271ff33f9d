// Arbitrary request URLs, header names and values through the local-content proxy and the gzip
// wrapper behind it, with a scripted inner web object. The input's lines: the URL, then pairs of
// header name and value lines; a line "--" ends the headers and the rest is the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nav/applet/tests/fuzz_env.h"
#include "nav/applet/web/applet_web.h"
#include "nav/applet/web/tests/scripted_web.h"

namespace {

// Each input is split into a URL, scripted headers and a body, then sent as one request through
// proxy, gzip wrapper and scripted web object in turn. The chain is built on the first input and
// reused, so the script is reset for each one. The request is then dispatched a limited number of
// times, cancelled if still open, and any response body is read to its end.
struct Chain {
  scripted::ScriptedWeb* inner = nullptr;
  IWeb* gzip = nullptr;
  IWebProxy* proxy = nullptr;
};

// Built once and kept for the life of the process. If the environment or the proxy cannot be made,
// proxy stays null and each input returns early.
Chain* chain() {
  static Chain* made = [] {
    auto* c = new Chain;
    c->inner = new scripted::ScriptedWeb(nullptr);
    EnvContext* env = AppletFuzz_Env(c->inner);
    if (!env) return c;
    // The environment needs the web object and the web object needs the environment's shell, so
    // the shell is filled in afterwards.
    c->inner->shell = env->shell;
    GzipWeb_New(env->shell, env->module, &c->gzip);
    WebProxy_New(4, env->shell, env->module, &c->proxy);
    if (c->proxy) {
      static const char kMapped[] = "mapped";
      // The length 6 counts the letters of "mapped" without the terminator.
      IWebProxy_AddMapping(c->proxy, "http://mapped.example/", kMapped, 6, "text/plain");
      IWebProxy_SetWeb(c->proxy, c->gzip);
    }
    return c;
  }();
  return made;
}

// Stops the run if a header reaches the caller with a null name or value.
void on_header(std::uintptr_t, const char* name, const WebHeaderValue* value) {
  if (!name || !value || std::string_view(value->text, value->length).size() != value->length) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Chain* c = chain();
  if (!c->proxy) return 0;
  EnvContext* env = AppletFuzz_Env();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto next_line = [&input]() {
    const std::size_t end = input.find('\n');
    // Without a newline, end is npos and the whole rest becomes the line; input is then emptied,
    // which ends the header loop.
    std::string line(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    return line;
  };
  const std::string url = next_line();
  scripted::Script& script = c->inner->script;
  script = {};
  while (!input.empty()) {
    std::string name = next_line();
    if (name == "--") break;
    // A name on the last line gets an empty value, as next_line returns an empty string once the
    // input is used up.
    script.headers.emplace_back(std::move(name), next_line());
  }
  script.body.assign(input);
  // The body's size picks the status, so both occur without a field of their own: 0 or 3 bytes
  // give 404, 4 bytes give 200.
  script.status = script.body.size() % 3 == 0 ? 404 : 200;

  IWebResponse* response = nullptr;
  EnvCallback callback{};
  bool done = false;
  callback.notify = [](void* d) { *static_cast<bool*>(d) = true; };
  callback.notify_data = &done;
  const WebOpt options[] = {{WOPT_ON_HEADER, reinterpret_cast<std::uintptr_t>(on_header)},
                            {WOPT_HANDLER_CTX, 1},
                            {WOPT_END, 0}};
  IWebProxy_GetResponseV(c->proxy, &response, &callback, url.c_str(), options);
  // One dispatch may not be enough, since collecting a compressed body queues the callback again
  // after each read.
  for (int run = 0; run < 8 && !done; ++run) Env_DispatchEvents(env);
  // callback and done live on this stack frame, so an open request must be stopped before
  // returning.
  if (!done && callback.cancel) callback.cancel(&callback);
  if (response) {
    if (WebRespInfo* info = IWebResponse_GetInfo(response); info && info->body) {
      char buffer[256];
      // Reading to the end drives the body source through all its data, and stops on an error as
      // well.
      while (AStream_Read(info->body, buffer, sizeof buffer) > 0) {
      }
    }
    response->ops->Release(response);
  }
  return 0;
}
