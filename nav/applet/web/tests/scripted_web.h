// A scripted IWeb for the wrapper's and the proxy's tests and fuzz target: each request hands
// the request's header handler the scripted headers, then delivers a response of the scripted
// status and body through the ring. Its body source can hold back the first read (-2) until
// the test lets it go, which keeps a request in the middle of collecting its body.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"
#include "nav/shell/streams.h"
#include "nav/web/web.h"

namespace scripted {

// A body source over a copy of the bytes; while `hold` is set a read answers -2 and a
// readability request is kept (not queued) until release_hold().
struct HeldSource : ISource {
  std::int32_t refs = 1;
  IShell* shell = nullptr;
  std::string bytes;
  std::size_t position = 0;
  bool hold = false;
  EnvCallback* waiting = nullptr;
  int* live = nullptr;  // counts the sources alive
  ISourceOps table{};

  static HeldSource* of(IBase* b) { return static_cast<HeldSource*>(static_cast<ISource*>(b)); }
  HeldSource(IShell* s, std::string data, bool held, int* counter) : shell(s), bytes(std::move(data)), hold(held), live(counter) {
    table.AddRef = IBase_AddRef;
    table.Release = [](IBase* b) -> std::uint32_t {
      HeldSource* self = of(b);
      if (--self->refs > 0) return static_cast<std::uint32_t>(self->refs);
      if (self->live) --*self->live;
      delete self;
      return 0;
    };
    table.QueryInterface = [](ISource*, std::uint32_t, void**) -> int { return NAV_EFAILED; };
    table.Read = [](IBase* b, void* dest, std::int32_t count) -> std::int32_t {
      HeldSource* self = of(b);
      if (self->hold) return -2;
      const std::size_t left = self->bytes.size() - self->position;
      if (dest == NAV_READ_QUERY) return static_cast<std::int32_t>(left);
      const std::size_t n = std::min(left, static_cast<std::size_t>(count < 0 ? 0 : count));
      std::memcpy(dest, self->bytes.data() + self->position, n);
      self->position += n;
      return static_cast<std::int32_t>(n);
    };
    table.Readable = [](ISource* s, EnvCallback* callback) {
      HeldSource* self = of(s);
      if (self->hold)
        self->waiting = callback;
      else
        IShell_Resume(self->shell, callback);
    };
    ops = &table;
    if (live) ++*live;
  }
};

struct Script {
  std::vector<std::pair<std::string, std::string>> headers;
  std::int32_t status = 200;
  std::string body;
  bool hold_body = false;
};

struct ScriptedWeb : IWeb {
  std::int32_t refs = 1;
  IShell* shell = nullptr;
  Script script;
  int requests = 0;
  int live_sources = 0;
  std::vector<std::vector<WebOpt>> option_lists;  // as each request gave them (null: none)
  std::vector<bool> had_options;
  HeldSource* last_source = nullptr;
  IWebOpsTable table{};

  static ScriptedWeb* of(IBase* b) { return static_cast<ScriptedWeb*>(static_cast<IWeb*>(b)); }

  explicit ScriptedWeb(IShell* s) : shell(s) {
    table.AddRef = IBase_AddRef;
    table.Release = [](IBase* b) -> std::uint32_t {
      ScriptedWeb* self = of(b);
      return static_cast<std::uint32_t>(--self->refs);  // the owner deletes it
    };
    table.QueryInterface = [](IBase* self, std::uint32_t, void** out) -> int {
      *out = Nav_AddRef(self);
      return NAV_SUCCESS;
    };
    table.AddOpt = [](IBase*, const WebOpt*) -> int { return NAV_SUCCESS; };
    table.RemoveOpt = [](IBase*, std::uint32_t, int) -> int { return NAV_EFAILED; };
    table.GetOpt = [](IBase*, std::uint32_t, int, WebOpt*) -> int { return NAV_EFAILED; };
    table.GetResponse = nullptr;
    table.GetResponseV = [](IWeb* w, IWebResponse** out, EnvCallback* callback, const char*, const WebOpt* options) {
      ScriptedWeb* self = of(w);
      ++self->requests;
      self->had_options.push_back(options != nullptr);
      std::vector<WebOpt> list;
      WebHeaderFn on_header = nullptr;
      std::uintptr_t context = 0;
      for (const WebOpt* o = options; o && o->id != WOPT_END; ++o) {
        list.push_back(*o);
        if (o->id == WOPT_ON_HEADER) on_header = reinterpret_cast<WebHeaderFn>(o->value);
        if (o->id == WOPT_HANDLER_CTX) context = o->value;
      }
      self->option_lists.push_back(list);
      if (on_header)
        for (auto& [name, value] : self->script.headers) {
          const WebHeaderValue v{value.c_str(), static_cast<std::uint32_t>(value.size()), 0};
          on_header(context, name.c_str(), &v);
        }
      auto* source = new HeldSource(self->shell, self->script.body, self->script.hold_body, &self->live_sources);
      self->last_source = source;
      const WebRespInfo info{self->script.status, source, static_cast<std::uint32_t>(self->script.body.size()), nullptr,
                             nullptr, -1, -1};
      IWebResponse* response = nullptr;
      if (IWebResponse_New(self->shell, &info, &response) != NAV_SUCCESS) source->ops->Release(source);
      *out = response;
      callback->cancel = nullptr;
      IShell_Resume(self->shell, callback);
    };
    ops = &table;
  }
};

}  // namespace scripted
