/*
 * Serves web requests from a queue of canned answers. Both request entries of the ops table end in
 * one function, which logs the address, takes the front answer, wraps its body in a memory source,
 * builds the response and then resumes the caller's callback on the shell. Answers must be queued
 * before the request meant to use them.
 */
#include "nav/html/tests/scripted_web.h"

#include <cstring>
#include <new>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"
#include "nav/shell/streams.h"

namespace htmltest {

struct ScriptedWeb : IWeb {
  std::int32_t refs = 1;
  IShell* shell = nullptr;
  // Held per object, and ops points into it, so the object must stay at its address.
  IWebOpsTable table{};
  std::deque<Answer> answers;
  std::vector<std::string> requests;
};

namespace {

ScriptedWeb* self_of(IBase* b) { return static_cast<ScriptedWeb*>(static_cast<IWeb*>(b)); }

std::uint32_t release(IBase* b) {
  ScriptedWeb* w = self_of(b);
  if (--w->refs > 0) return static_cast<std::uint32_t>(w->refs);
  Nav_ReleaseAndClear(w->shell);
  delete w;
  return 0;
}

// Gives null for empty text as well as for a failed allocation; otherwise the copy includes the
// terminator, so "abc" takes 4 bytes.
char* copy_text(const std::string& text) {
  if (text.empty()) return nullptr;
  auto* out = static_cast<char*>(Helper_Malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

void respond(IWeb* self, IWebResponse** out, EnvCallback* callback, const char* url, const WebOpt*) {
  ScriptedWeb* w = self_of(self);
  // Cleared ahead of the argument check, so a rejected call still leaves null; it neither logs nor
  // uses up an answer.
  if (out) *out = nullptr;
  if (!url || !callback || !out) return;
  w->requests.emplace_back(url);
  Answer a;
  // Answer defaults to 200, so an exhausted script needs this reset.
  a.status = 0;
  if (!w->answers.empty()) {
    a = w->answers.front();
    w->answers.pop_front();
  }
  WebRespInfo info{a.status, nullptr, a.length, copy_text(a.content_type), nullptr, -1, -1};
  if (a.status > 0) {
    void* made = nullptr;
    if (IShell_CreateInstance(w->shell, CLSID_SOURCE, &made) == NAV_SUCCESS && made) {
      auto* bytes = static_cast<std::uint8_t*>(Helper_Malloc(a.body.size()));
      if (bytes && !a.body.empty()) std::memcpy(bytes, a.body.data(), a.body.size());
      MemSource_Set(static_cast<IBase*>(made), bytes, static_cast<std::uint32_t>(a.body.size()), 0, nullptr, nullptr);
      info.body = static_cast<ISource*>(made);
    }
  }
  // On failure the body and content type still belong to this function, and the callback is not
  // resumed.
  if (IWebResponse_New(w->shell, &info, out) != NAV_SUCCESS) {
    Nav_ReleaseAndClear(info.body);
    Helper_Free(info.content_type);
    return;
  }
  IShell_Resume(w->shell, callback);
}

void get_response(IWeb* self, IWebResponse** out, EnvCallback* callback, const char* url, ...) {
  va_list args;
  va_start(args, url);
  const std::vector<WebOpt> options = Web_CollectOptions(args);
  va_end(args);
  respond(self, out, callback, url, options.data());
}

}  // namespace

ScriptedWeb* ScriptedWeb_New(IShell* shell) {
  auto* w = new (std::nothrow) ScriptedWeb;
  if (!w) return nullptr;
  w->shell = Nav_AddRef(shell);
  w->table.AddRef = IBase_AddRef;
  w->table.Release = release;
  w->table.QueryInterface = Web_QueryInterface;
  // Options are dropped: GetOpt returns 1 and leaves its output unwritten.
  w->table.AddOpt = [](IBase*, const WebOpt*) { return 0; };
  w->table.RemoveOpt = [](IBase*, std::uint32_t, int) { return 0; };
  w->table.GetOpt = [](IBase*, std::uint32_t, int, WebOpt*) { return 1; };
  w->table.GetResponse = get_response;
  w->table.GetResponseV = respond;
  w->ops = &w->table;
  return w;
}

IWeb* ScriptedWeb_Web(ScriptedWeb* web) { return web; }
void ScriptedWeb_Add(ScriptedWeb* web, const Answer& answer) { web->answers.push_back(answer); }
// The reference points into the object and dies with its last release.
const std::vector<std::string>& ScriptedWeb_Requests(ScriptedWeb* web) { return web->requests; }

}  // namespace htmltest
