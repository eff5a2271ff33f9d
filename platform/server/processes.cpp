#include "platform/server/processes.h"

#include <map>
#include <set>

#include "platform/api/errors.h"
#include "platform/server/client.h"

namespace platform {

namespace {

// The live process objects of this program by process id, so that the server's word that a
// process ended reaches each. The ends heard are kept too: an object registered after the word
// arrived (its answer and the word crossed) takes it from there.
// Keyed by connection and process id: another device (a test's next one) repeats the ids.
using Key = std::pair<std::uint64_t, DWORD>;
struct Table {
  std::mutex m;
  std::multimap<Key, std::weak_ptr<ProcessObject>> objects;
  std::map<Key, DWORD> ended;
  std::set<std::uint64_t> lost;  // connections that ended
};
Table& table() {
  static Table* t = new Table;
  return *t;
}

void on_process_ended(server::Connection& c, const server::Header&, server::Reader& r) {
  const DWORD id = r.u32();
  const DWORD code = r.u32();
  if (!r.done()) return;
  const Key key{c.serial(), id};
  std::vector<std::shared_ptr<ProcessObject>> live;
  {
    auto& t = table();
    std::lock_guard g(t.m);
    auto [first, last] = t.objects.equal_range(key);
    for (auto it = first; it != last; ++it)
      if (auto p = it->second.lock()) live.push_back(std::move(p));
    t.ended[key] = code;
  }
  for (auto& p : live) p->ended(code);
}

// The server went away (its device was removed): what became of the processes is unknown,
// and no word of their end will come. Their handles are signalled, with no exit code, rather
// than left to be waited for forever.
constexpr DWORD kUnknownExit = 0xFFFFFFFF;

void on_connection_lost(server::Connection& c) {
  std::vector<std::shared_ptr<ProcessObject>> live;
  {
    auto& t = table();
    std::lock_guard g(t.m);
    t.lost.insert(c.serial());
    for (auto& [key, weak] : t.objects)
      if (key.first == c.serial() && !t.ended.count(key))
        if (auto p = weak.lock()) live.push_back(std::move(p));
  }
  for (auto& p : live) p->ended(kUnknownExit);
}

}  // namespace

void server::install_process_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    server::Connection::set_handler(server::Op::ProcessEnded, on_process_ended);
    server::Connection::on_lost(on_connection_lost);
  });
}

namespace {

void register_object(const server::Connection& c, const std::shared_ptr<ProcessObject>& p) {
  const Key key{c.serial(), p->id()};
  server::install_process_handlers();
  std::optional<DWORD> early;
  {
    auto& t = table();
    std::lock_guard g(t.m);
    std::erase_if(t.objects, [](auto& e) { return e.second.expired(); });
    t.objects.emplace(key, p);
    if (auto it = t.ended.find(key); it != t.ended.end()) early = it->second;
    else if (t.lost.count(key.first)) early = kUnknownExit;
  }
  if (early) p->ended(*early);
}

}  // namespace

ProcessObject::ProcessObject(std::shared_ptr<server::Connection> connection, DWORD id,
                             std::shared_ptr<PrimaryThreadObject> thread)
    : connection_(std::move(connection)), id_(id), thread_(std::move(thread)) {}

ProcessObject::~ProcessObject() {
  server::Writer w(server::Op::ProcessClose);
  w.u32(id_);
  connection_->post(w);
}

DWORD ProcessObject::exit_code() const {
  std::lock_guard g(mutex_);
  return exit_code_;
}

DWORD ProcessObject::terminate(DWORD code) {
  {
    std::lock_guard g(mutex_);
    if (exit_code_ != STILL_ACTIVE) return ERROR_ACCESS_DENIED;
  }
  server::Writer w(server::Op::ProcessTerminate);
  w.u32(id_).u32(code);
  auto answer = connection_->call(w);
  return answer ? ERROR_SUCCESS : answer.error();
}

void ProcessObject::ended(DWORD code) {
  {
    std::lock_guard g(mutex_);
    exit_code_ = code;
  }
  // The code is in place before any waiter wakes.
  if (thread_) thread_->signal();
  signal();
}

namespace server {

Result<std::shared_ptr<ProcessObject>> spawn_program(const std::string& executable, std::vector<std::string> env) {
  auto c = Connection::get();
  if (!c) return Error{c.error()};
  Writer w(Op::Spawn);
  w.str8(executable).u32(static_cast<std::uint32_t>(env.size()));
  for (auto& e : env) w.str8(e);
  const int stdio[3] = {0, 1, 2};
  auto answer = (*c)->call(w, stdio);
  if (!answer) return Error{answer.error()};
  Reader r = answer->reader();
  const DWORD id = r.u32();
  const DWORD thread = r.u32();
  if (!r.done()) return Error{ERROR_SERVICE_NOT_ACTIVE};
  auto p = std::make_shared<ProcessObject>(*c, id, std::make_shared<PrimaryThreadObject>(thread));
  register_object(**c, p);
  return p;
}

Result<std::shared_ptr<ProcessObject>> open_process(DWORD id) {
  auto c = Connection::get();
  if (!c) return Error{c.error()};
  Writer w(Op::ProcessOpen);
  w.u32(id);
  auto answer = (*c)->call(w);
  if (!answer) return Error{answer.error()};
  Reader r = answer->reader();
  const bool ended = r.u8() != 0;
  const DWORD code = r.u32();
  const DWORD thread = r.u32();
  if (!r.done()) return Error{ERROR_SERVICE_NOT_ACTIVE};
  auto p = std::make_shared<ProcessObject>(*c, id, std::make_shared<PrimaryThreadObject>(thread));
  register_object(**c, p);
  if (ended) p->ended(code);
  return p;
}

Result<std::vector<RunningProgram>> list_running_programs() {
  auto c = Connection::get();
  if (!c) return Error{c.error()};
  Writer w(Op::ProcessList);
  auto answer = (*c)->call(w);
  if (!answer) return Error{answer.error()};
  Reader r = answer->reader();
  const std::uint32_t count = r.u32();
  std::vector<RunningProgram> out;
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
    RunningProgram p;
    p.process = r.u32();
    p.program = r.str16();
    out.push_back(std::move(p));
  }
  if (!r.done()) return Error{ERROR_SERVICE_NOT_ACTIVE};
  return out;
}

}  // namespace server
}  // namespace platform
