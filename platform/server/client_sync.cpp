// Named events, mutexes and semaphores of the device: kept by the server, reached here through
// the process's connection. Waits on them are granted by the server in two phases (see
// platform/base/sync.h).
#include "platform/server/client_sync.h"

#include <atomic>
#include <map>

#include "platform/api/errors.h"
#include "platform/base/clock.h"
#include "platform/base/ids.h"
#include "platform/server/client.h"

namespace platform::server {

namespace {

// Carries named events, mutexes and semaphores to the server and brings its grants back.
// ObjectHost makes a ServerObject for each object created or opened, and its operations are
// requests that wait for an answer. A wait runs asynchronously: begin_wait enters a WaitRecord and
// posts the request, on_grant or on_lost updates the record and wakes the waiters, and the
// ServerWait reads it. The records are shared under the hub mutex; destroying the ServerWait ends
// the wait and settles the grant.
constexpr std::uint16_t kWaitRefused = 0xFFFF;
// The server has the wait but grants nothing yet. Both special values lie far above a real index,
// as a wait has at most 64 objects.
constexpr std::uint16_t kWaitPending = 0xFFFE;

// The id means something only on the connection it came from, so the object holds that connection.
class ServerObject final : public RemoteObject {
 public:
  ServerObject(std::shared_ptr<Connection> c, std::uint32_t id, Kind kind)
      : RemoteObject(kind), connection_(std::move(c)), id_(id) {}
  // Posted without waiting for an answer, so dropping the last reference does not block on the
  // server.
  ~ServerObject() override {
    Writer w(Op::ObjectClose);
    w.u32(id_);
    connection_->post(w);
  }

  DWORD event_op(EventOp op) override {
    ObjectOpCode code = op == EventOp::Set     ? ObjectOpCode::SetEvent
                        : op == EventOp::Reset ? ObjectOpCode::ResetEvent
                                               : ObjectOpCode::PulseEvent;
    return operate(code, 0, 0, nullptr);
  }
  // The thread goes along because a mutex is owned by a thread, while the connection stands for
  // the whole process.
  DWORD release_mutex(DWORD thread_id) override { return operate(ObjectOpCode::ReleaseMutex, thread_id, 0, nullptr); }
  DWORD release_semaphore(LONG count, LONG* previous) override {
    return operate(ObjectOpCode::ReleaseSemaphore, 0, count, previous);
  }

  const std::shared_ptr<Connection>& connection() const { return connection_; }
  std::uint32_t id() const { return id_; }

 private:
  // All operations share one message layout, with 0 in the fields they do not use. A lost server
  // is reported as an invalid handle, since the object went with it. previous is written only on
  // success.
  DWORD operate(ObjectOpCode code, DWORD thread, LONG count, LONG* previous) {
    Writer w(Op::ObjectOp);
    w.u32(id_).u8(static_cast<std::uint8_t>(code)).u32(thread).i32(count);
    auto answer = connection_->call(w);
    if (!answer) return answer.error() == ERROR_SERVICE_NOT_ACTIVE ? ERROR_INVALID_HANDLE : answer.error();
    Reader r = answer->reader();
    LONG before = r.i32();
    if (previous) *previous = before;
    return ERROR_SUCCESS;
  }

  std::shared_ptr<Connection> connection_;
  std::uint32_t id_;
};

// What the server said about one wait; guarded by the hub mutex.
struct WaitRecord {
  // Set while the server holds a grant for this wait; give_back empties it.
  std::optional<RemoteGrant> grant;
  bool failed = false;
  // True once the server has replied at all, even if only to say that the wait is pending.
  bool answered = false;
  // True from give_back until rearm.
  bool parked = false;
  bool accepted = false;
  // Only compared, to find the waits of a lost connection; never followed.
  const Connection* connection = nullptr;
};

std::map<std::uint32_t, std::shared_ptr<WaitRecord>>& waits() {
  static auto* w = new std::map<std::uint32_t, std::shared_ptr<WaitRecord>>;  // under the hub mutex
  return *w;
}
// Atomic, because begin_wait takes an id before it locks the hub mutex.
std::atomic<std::uint32_t> next_wait{1};

class ServerWait final : public RemoteWait {
 public:
  ServerWait(std::shared_ptr<Connection> c, std::uint32_t id, std::shared_ptr<WaitRecord> record)
      : connection_(std::move(c)), id_(id), record_(std::move(record)) {}
  // The record is erased first, so a grant that arrives later finds no wait. WaitAccept needs both
  // the caller's acceptance and a grant still held; in every other case WaitCancel goes out and
  // nothing stays taken.
  ~ServerWait() override {
    bool accepted;
    {
      std::lock_guard g(hub().mutex);
      waits().erase(id_);
      accepted = record_->accepted && record_->grant.has_value();
    }
    Writer w(accepted ? Op::WaitAccept : Op::WaitCancel);
    w.u32(id_);
    connection_->post(w);
  }

  // These readers and accept take no lock themselves: the caller must hold the hub mutex, which
  // guards the record.
  std::optional<RemoteGrant> granted() override { return record_->grant; }
  bool failed() override { return record_->failed; }
  bool answered() override { return record_->answered || record_->failed; }
  bool parked() override { return record_->parked; }
  void accept() override { record_->accepted = true; }
  // The old grant is dropped before the message goes out. If the message went first, the reset
  // could wipe out a newer grant.
  void give_back() override {
    {
      std::lock_guard g(hub().mutex);
      record_->grant.reset();
      record_->parked = true;
    }
    Writer w(Op::WaitGiveBack);
    w.u32(id_);
    connection_->post(w);
  }
  // parked is cleared before the request goes out, so an answer to it already finds the wait
  // active again.
  void rearm() override {
    {
      std::lock_guard g(hub().mutex);
      record_->parked = false;
    }
    Writer w(Op::WaitRearm);
    w.u32(id_);
    connection_->post(w);
  }

 private:
  std::shared_ptr<Connection> connection_;
  std::uint32_t id_;
  std::shared_ptr<WaitRecord> record_;
};

void on_grant(Connection&, const Header&, Reader& r) {
  const std::uint32_t id = r.u32();
  const std::uint16_t index = r.u16();
  const bool abandoned = r.u8() != 0;
  if (!r.done()) return;
  {
    std::lock_guard g(hub().mutex);
    auto it = waits().find(id);
    // A wait that ended meanwhile: its cancel makes the server take the grant back.
    if (it == waits().end()) return;
    // Set for each kind of answer. 0xFFFF also marks the wait failed, 0xFFFE adds nothing, and an
    // index such as 2 becomes a grant for the third object.
    it->second->answered = true;
    if (index == kWaitRefused) it->second->failed = true;
    else if (index != kWaitPending) it->second->grant = RemoteGrant{index, abandoned};
  }
  // Called after the lock is released, so that woken threads can take the mutex. A pending answer
  // also wakes them, since answered() has changed.
  hub_notify();
}

// No answer can come for these waits any more; without the failed mark their threads could wait
// for one without end.
void on_lost(Connection& c) {
  {
    std::lock_guard g(hub().mutex);
    for (auto& [id, record] : waits())
      if (record->connection == &c) record->failed = true;
  }
  hub_notify();
}

// Semaphore leaves the switch for the final return, so every path returns a value.
RemoteObject::Kind kind_of(ObjectKind k) {
  switch (k) {
    case ObjectKind::Event: return RemoteObject::Kind::Event;
    case ObjectKind::Mutex: return RemoteObject::Kind::Mutex;
    case ObjectKind::Semaphore: break;
  }
  return RemoteObject::Kind::Semaphore;
}

class ObjectHost final : public NamedObjectHost {
 public:
  ObjectHost() {
    Connection::set_handler(Op::Grant, on_grant);
    Connection::on_lost(on_lost);
  }

  Result<Made> create_event(std::u16string_view name, bool manual_reset, bool initial, bool open_only) override {
    // Two flags in one number: bit 0 for manual reset, bit 1 for initially set. A manual-reset
    // event that starts set sends 3.
    return create(ObjectKind::Event, name, open_only, (manual_reset ? 1u : 0u) | (initial ? 2u : 0u), 0);
  }
  Result<Made> create_mutex(std::u16string_view name, bool initial_owner, bool open_only) override {
    return create(ObjectKind::Mutex, name, open_only, initial_owner ? 1 : 0, 0);
  }
  Result<Made> create_semaphore(std::u16string_view name, LONG initial, LONG maximum, bool open_only) override {
    // The casts keep the bits, so a negative count such as -1 travels as 0xFFFFFFFF.
    return create(ObjectKind::Semaphore, name, open_only, static_cast<std::uint32_t>(initial),
                  static_cast<std::uint32_t>(maximum));
  }

  // Returns as soon as the request is posted; the outcome shows later in the ServerWait. Null
  // means that the objects cannot be waited for together, with the reason in the last error.
  std::unique_ptr<RemoteWait> begin_wait(std::span<RemoteObject* const> objects, bool wait_all) override {
    std::shared_ptr<Connection> c;
    std::vector<std::uint32_t> ids;
    for (RemoteObject* o : objects) {
      auto* s = dynamic_cast<ServerObject*>(o);
      // Objects of an earlier connection (a server that is gone) cannot be waited for.
      if (!s || !s->connection()->alive() || (c && s->connection() != c)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      c = s->connection();
      ids.push_back(s->id());
    }
    // c is still null when the list is empty. 64 objects pass, 65 do not.
    if (!c || ids.size() > 64) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const std::uint32_t id = next_wait++;
    auto record = std::make_shared<WaitRecord>();
    record->connection = c.get();
    {
      // Entered before the request is posted: a grant can arrive at once, and on_grant would drop
      // it if it found no record.
      std::lock_guard g(hub().mutex);
      waits()[id] = record;
    }
    Writer w(Op::Wait);
    w.u32(id).u32(current_thread_id()).u8(wait_all ? 1 : 0).u16(static_cast<std::uint16_t>(ids.size()));
    for (auto i : ids) w.u32(i);
    // A failed post still yields a wait, already marked failed, so the caller learns of it through
    // failed() like any later loss.
    if (!c->post(w)) {
      std::lock_guard g(hub().mutex);
      record->failed = true;
    }
    return std::make_unique<ServerWait>(c, id, record);
  }

  void thread_ended(DWORD thread_id) override {
    // Uses only a connection that already exists: a process without one has no server to tell, and
    // should not connect just for this.
    auto c = Connection::existing();
    if (!c) return;
    Writer w(Op::ThreadEnded);
    w.u32(thread_id);
    c->post(w);
  }

 private:
  // a and b depend on the kind: flags and 0 for an event, initial ownership and 0 for a mutex,
  // initial and maximum count for a semaphore. The calling thread is sent so that a mutex can
  // start out owned by it.
  Result<Made> create(ObjectKind kind, std::u16string_view name, bool open_only, std::uint32_t a, std::uint32_t b) {
    auto c = Connection::get();
    if (!c) return Error{c.error()};
    Writer w(Op::ObjectCreate);
    w.u8(static_cast<std::uint8_t>(kind)).u8(open_only ? 1 : 0).str16(name).u32(a).u32(b).u32(current_thread_id());
    auto answer = (*c)->call(w);
    if (!answer) return Error{answer.error()};
    Reader r = answer->reader();
    const std::uint32_t id = r.u32();
    const bool existed = r.u8() != 0;
    if (!r.done()) return Error{ERROR_SERVICE_NOT_ACTIVE};
    return Made{std::make_shared<ServerObject>(*c, id, kind_of(kind)), existed};
  }
};

}  // namespace

std::shared_ptr<NamedObjectHost> make_object_host() { return std::make_shared<ObjectHost>(); }

}  // namespace platform::server
