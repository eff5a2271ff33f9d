// Named events, mutexes, semaphores and file mappings, and the waits on them.
//
// A wait is granted in two phases: when its objects are signalled the server takes them for
// the waiting thread (owns the mutex, counts the semaphore down, resets the auto-reset event)
// and tells the client; the client then accepts, or gives them back when a local object of the
// same wait came first. Given back, a wait on all objects parks until its client asks again.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/text.h"
#include "platform/server/server.h"

namespace platform::server {

namespace {

// Keeps the tables of named objects and mappings and decides which waiting thread gets what. An
// object request is decoded, checked against the client's references and applied; then
// satisfy_waits walks waits_, takes objects with acquire and queues a Grant. undo reverses acquire
// when a grant is given back or cancelled, or when its client goes. Whatever may make an object
// signalled has to be followed by satisfy_waits, or threads that could run keep waiting. Objects
// and mappings share one name table and one id counter, and live as long as some client has a
// reference.
constexpr std::uint64_t kMaxMappingSize = 1ull << 30;
constexpr std::uint16_t kWaitRefused = 0xFFFF;  // Grant index: the wait names a handle it has not
constexpr std::uint16_t kWaitPending = 0xFFFE;  // Grant index: nothing yet (the first answer)

}  // namespace

Server::NamedObject* Server::object(std::uint32_t id) {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : &it->second;
}

bool Server::holds(const NamedObject& o, ClientId c) const {
  auto it = o.refs.find(c);
  return it != o.refs.end() && it->second > 0;
}

// Drops n of the client's references and removes the entry at zero, so that an empty map means
// nobody holds the thing; destroy_if_unused and on_mapping_close rely on that.
void Server::release_ref(std::map<ClientId, int>& refs, ClientId c, int n) {
  auto it = refs.find(c);
  if (it == refs.end()) return;
  it->second -= n;
  if (it->second <= 0) refs.erase(it);
}

void Server::destroy_if_unused(std::uint32_t id) {
  NamedObject* o = object(id);
  if (!o || !o->refs.empty()) return;
  // The last handle is gone: so is the object, and its name is free ("already exists" no more).
  names_.erase(o->key);
  objects_.erase(id);
}

bool Server::signaled_for(const NamedObject& o, DWORD thread) const {
  switch (o.kind) {
    case ObjectKind::Event: return o.signaled;
    case ObjectKind::Mutex: return o.count == 0 || o.owner == thread;
    case ObjectKind::Semaphore: return o.available > 0;
  }
  return false;
}

// Takes object i of the wait, which signaled_for must just have approved: nothing is checked again
// here. The two flags kept per position tell undo what to put back.
void Server::acquire(NamedObject& o, PendingWait& w, std::size_t i, bool pulse) {
  w.taken_by_pulse[i] = pulse;
  w.was_abandoned[i] = false;
  switch (o.kind) {
    case ObjectKind::Event:
      if (!o.manual) o.signaled = false;
      break;
    case ObjectKind::Mutex:
      o.owner = w.thread;
      o.owner_client = w.client;
      ++o.count;
      // The mark moves from the mutex to the wait, so just one owner hears of it.
      if (o.abandoned) {
        w.was_abandoned[i] = true;
        o.abandoned = false;
      }
      break;
    case ObjectKind::Semaphore:
      --o.available;
      break;
  }
}

void Server::undo(NamedObject& o, PendingWait& w, std::size_t i) {
  switch (o.kind) {
    case ObjectKind::Event:
      // A pulse is over once it happened: what it granted is not kept signalled.
      if (!o.manual && !w.taken_by_pulse[i]) o.signaled = true;
      break;
    case ObjectKind::Mutex:
      // The mutex may have been abandoned since the grant; then it is no longer this thread's and
      // stays as it is. With a count of 2, one level comes off and the thread still owns it.
      if (o.count > 0 && o.owner == w.thread && o.owner_client == w.client) {
        if (--o.count == 0) {
          o.owner = 0;
          o.owner_client = 0;
          if (w.was_abandoned[i]) o.abandoned = true;  // the next owner still hears of it
        }
      }
      break;
    case ObjectKind::Semaphore:
      if (o.available < o.maximum) ++o.available;
      break;
  }
}

// Grants every pending wait that can be satisfied, oldest first. `pulsing` is the event being
// pulsed, if any.
void Server::satisfy_waits() { satisfy_waits_pulsing(0); }

// One pass is enough: a grant takes objects away and never signals one that an earlier wait in the
// walk was missing. Keys in waits_ grow with each new wait, which gives the order.
void Server::satisfy_waits_pulsing(std::uint32_t pulsing) {
  for (auto& [seq, w] : waits_) {
    if (w.state != WaitState::Pending) continue;
    Client* c = client(w.client);
    if (!c || c->dropping) continue;
    std::optional<std::size_t> granted;
    if (w.all) {
      // All are checked before one is taken: a wait that took the first of two and then failed on
      // the second would keep the first from others.
      bool all = !w.objects.empty();
      for (auto id : w.objects) {
        NamedObject* o = object(id);
        if (!o || !signaled_for(*o, w.thread)) all = false;
      }
      if (all) {
        for (std::size_t i = 0; i < w.objects.size(); ++i) acquire(*object(w.objects[i]), w, i, w.objects[i] == pulsing);
        granted = 0;
      }
    } else {
      // The lowest signalled position wins: if the objects at 1 and 2 are both ready, 1 is granted
      // and 2 is left untouched. A wait on all reports index 0 instead.
      for (std::size_t i = 0; i < w.objects.size() && !granted; ++i) {
        NamedObject* o = object(w.objects[i]);
        if (o && signaled_for(*o, w.thread)) {
          acquire(*o, w, i, w.objects[i] == pulsing);
          granted = i;
        }
      }
    }
    if (!granted) continue;
    w.state = WaitState::Granted;
    w.granted_index = *granted;
    bool abandoned = false;
    if (w.all) {
      for (bool a : w.was_abandoned) abandoned = abandoned || a;
    } else {
      abandoned = w.was_abandoned[*granted];
    }
    Writer g(Op::Grant);
    g.u32(w.wait).u16(static_cast<std::uint16_t>(*granted)).u8(abandoned ? 1 : 0);
    queue(*c, g);
  }
}

void Server::give_back(PendingWait& w) {
  if (w.state != WaitState::Granted) return;
  std::vector<std::uint32_t> pulsed_again;
  auto undo_one = [&](std::size_t i) {
    if (NamedObject* o = object(w.objects[i])) {
      undo(*o, w, i);
      if (o->kind == ObjectKind::Event && !o->manual && w.taken_by_pulse[i]) pulsed_again.push_back(o->id);
    }
  };
  if (w.all) {
    for (std::size_t i = 0; i < w.objects.size(); ++i) undo_one(i);
  } else {
    undo_one(w.granted_index);
  }
  // Parked before the new round of grants, or this wait could take the same objects right back.
  w.state = WaitState::Parked;
  satisfy_waits();
  // A pulse that its first taker gave back goes to the next waiter, if one waits right now.
  for (auto id : pulsed_again) {
    NamedObject* o = object(id);
    // An event that is signalled by now needs no second pulse, and clearing it afterwards would
    // lose that signal.
    if (!o || o->signaled) continue;
    o->signaled = true;
    satisfy_waits_pulsing(id);
    o->signaled = false;
  }
}

// Frees the mutexes of the client, or of one of its threads, whatever their count: one held three
// times goes straight to 0. It grants nothing itself, so the caller follows with satisfy_waits, as
// on_thread_ended does.
void Server::abandon_mutexes(ClientId c, std::optional<DWORD> thread) {
  for (auto& [id, o] : objects_) {
    if (o.kind != ObjectKind::Mutex || o.count == 0 || o.owner_client != c) continue;
    if (thread && o.owner != *thread) continue;
    o.count = 0;
    o.owner = 0;
    o.owner_client = 0;
    o.abandoned = true;
  }
}

// For a client that leaves, this has to run before abandon_mutexes: after that the count is 0,
// undo does nothing, and a mutex that was merely set aside stays marked abandoned. Granting what
// went back is left to the caller.
void Server::forget_waits_of(ClientId c) {
  for (auto it = waits_.begin(); it != waits_.end();) {
    if (it->second.client != c) {
      ++it;
      continue;
    }
    // Never accepted: what was set aside for it goes back (a mutex is not abandoned by a
    // thread that never owned it).
    if (it->second.state == WaitState::Granted) {
      PendingWait& w = it->second;
      auto undo_one = [&](std::size_t i) {
        if (NamedObject* o = object(w.objects[i])) undo(*o, w, i);
      };
      if (w.all) {
        for (std::size_t i = 0; i < w.objects.size(); ++i) undo_one(i);
      } else {
        undo_one(w.granted_index);
      }
    }
    it = waits_.erase(it);
  }
}

// The meaning of a and b depends on the kind: flags in a for an event, a wish to own it in a for a
// mutex, initial and highest count for a semaphore. Both are ignored when the name exists already.
bool Server::on_object_create(Client& c, std::uint32_t request, Reader& r) {
  const auto kind = static_cast<ObjectKind>(r.u8());
  const bool open_only = r.u8() != 0;
  const std::u16string name = r.str16(kMaxName);
  const std::uint32_t a = r.u32();
  const std::uint32_t b = r.u32();
  const DWORD thread = r.u32();
  if (!r.done() || (kind != ObjectKind::Event && kind != ObjectKind::Mutex && kind != ObjectKind::Semaphore)) return false;
  if (name.empty()) {
    reply(c, request, ERROR_INVALID_PARAMETER);
    return true;
  }
  const std::u16string key = fold_case(name);
  if (auto it = names_.find(key); it != names_.end()) {
    // The pair's first says whether the id is a mapping's. A name in use by another kind is
    // answered as an invalid handle, without making a second object.
    NamedObject* o = it->second.first ? nullptr : object(it->second.second);
    if (!o || o->kind != kind) {
      reply(c, request, ERROR_INVALID_HANDLE);
      return true;
    }
    ++o->refs[c.id];
    Writer w(Op::Reply);
    w.u32(ERROR_SUCCESS).u32(o->id).u8(1);
    reply(c, request, w);
    return true;
  }
  if (open_only) {
    reply(c, request, ERROR_FILE_NOT_FOUND);
    return true;
  }
  NamedObject o;
  o.id = next_object_++;
  o.kind = kind;
  o.key = key;
  switch (kind) {
    case ObjectKind::Event:
      // Bit 0 makes it manual-reset, bit 1 signalled from the start: a = 2 is an auto-reset event
      // that lets one wait through.
      o.manual = (a & 1) != 0;
      o.signaled = (a & 2) != 0;
      break;
    case ObjectKind::Mutex:
      if (a != 0) {
        if (!claim_thread(c, thread)) {
          reply(c, request, ERROR_INVALID_PARAMETER);
          return true;
        }
        o.owner = thread;
        o.owner_client = c.id;
        o.count = 1;
      }
      break;
    case ObjectKind::Semaphore:
      if (b == 0 || b > 0x7FFFFFFF || a > b) {
        reply(c, request, ERROR_INVALID_PARAMETER);
        return true;
      }
      o.available = static_cast<LONG>(a);
      o.maximum = static_cast<LONG>(b);
      break;
  }
  o.refs[c.id] = 1;
  const std::uint32_t id = o.id;
  names_[key] = {false, id};
  objects_[id] = std::move(o);
  Writer w(Op::Reply);
  w.u32(ERROR_SUCCESS).u32(id).u8(0);
  reply(c, request, w);
  return true;
}

// Tells whether the program may act as this thread. Thread 0 is refused because 0 as a mutex owner
// stands for nobody.
bool Server::claim_thread(Client& c, DWORD thread) {
  if (thread == 0) return false;
  DWORD owner = process_of_thread(thread);
  if (owner == c.process) return true;
  if (owner != 0) return false;  // another program's thread
  // An id this server never handed out (leased before the process met this server): it
  // belongs to the program that uses it first.
  thread_blocks_[thread] = IdBlock{1, c.process};
  return true;
}

bool Server::on_object_op(Client& c, std::uint32_t request, Reader& r) {
  const std::uint32_t id = r.u32();
  const auto op = static_cast<ObjectOpCode>(r.u8());
  const DWORD thread = r.u32();
  const std::int32_t count = r.i32();
  if (!r.done()) return false;
  NamedObject* o = object(id);
  if (!o || !holds(*o, c.id)) {
    reply(c, request, ERROR_INVALID_HANDLE);
    return true;
  }
  DWORD error = ERROR_SUCCESS;
  std::int32_t previous = 0;
  switch (op) {
    case ObjectOpCode::SetEvent:
    case ObjectOpCode::ResetEvent:
    case ObjectOpCode::PulseEvent:
      if (o->kind != ObjectKind::Event) {
        error = ERROR_INVALID_HANDLE;
      } else if (op == ObjectOpCode::SetEvent) {
        o->signaled = true;
        satisfy_waits();
      } else if (op == ObjectOpCode::ResetEvent) {
        o->signaled = false;
      } else {
        // Signalled just for the length of the pass, so waits that come later do not see it. A
        // manual-reset event lets through every wait it satisfies, an auto-reset one just the
        // first.
        o->signaled = true;
        satisfy_waits_pulsing(id);
        if (NamedObject* still = object(id)) still->signaled = false;
      }
      break;
    case ObjectOpCode::ReleaseMutex:
      if (o->kind != ObjectKind::Mutex) {
        error = ERROR_INVALID_HANDLE;
      } else if (o->count == 0 || o->owner != thread || o->owner_client != c.id) {
        error = ERROR_NOT_OWNER;
      } else {
        if (--o->count == 0) {
          o->owner = 0;
          o->owner_client = 0;
        }
        satisfy_waits();
      }
      break;
    case ObjectOpCode::ReleaseSemaphore:
      // The room left is compared by subtraction so that no sum can overflow. With a maximum of 5
      // and 3 available, 2 more fit (3 > 3 is false); 3 more are refused (3 > 2) and change
      // nothing.
      if (o->kind != ObjectKind::Semaphore) {
        error = ERROR_INVALID_HANDLE;
      } else if (count <= 0 || o->available > o->maximum - count) {
        error = ERROR_TOO_MANY_POSTS;
      } else {
        previous = o->available;
        o->available += count;
        satisfy_waits();
      }
      break;
    default:
      return false;
  }
  Writer w(Op::Reply);
  w.u32(error).i32(previous);
  reply(c, request, w);
  return true;
}

bool Server::on_object_close(Client& c, Reader& r) {
  const std::uint32_t id = r.u32();
  if (!r.done()) return false;
  NamedObject* o = object(id);
  if (!o || !holds(*o, c.id)) return true;  // nothing to close: harmless
  release_ref(o->refs, c.id);
  destroy_if_unused(id);
  return true;
}

bool Server::on_wait(Client& c, Reader& r) {
  const std::uint32_t wait = r.u32();
  const DWORD thread = r.u32();
  const bool all = r.u8() != 0;
  const std::uint16_t count = r.u16();
  if (!r.ok() || count == 0 || count > 64) return false;
  PendingWait w;
  w.client = c.id;
  w.wait = wait;
  w.thread = thread;
  w.all = all;
  for (std::uint16_t i = 0; i < count; ++i) w.objects.push_back(r.u32());
  if (!r.done()) return false;
  // The client chooses its wait ids, and they need to be unique just among its own waits, as
  // on_wait_change finds a wait by client and id.
  for (auto& [seq, other] : waits_)
    if (other.client == c.id && other.wait == wait) return false;  // a wait id in use
  bool valid = claim_thread(c, thread);
  for (auto id : w.objects) {
    NamedObject* o = object(id);
    if (!o || !holds(*o, c.id)) valid = false;
  }
  if (!valid) {
    Writer g(Op::Grant);
    g.u32(wait).u16(kWaitRefused).u8(0);
    queue(c, g);
    return true;
  }
  w.taken_by_pulse.assign(count, false);
  w.was_abandoned.assign(count, false);
  const std::uint64_t seq = next_wait_seq_++;
  waits_[seq] = std::move(w);
  satisfy_waits();
  // Every wait hears at once how things stand, so that one without time to wait returns.
  if (auto it = waits_.find(seq); it != waits_.end() && it->second.state == WaitState::Pending) {
    Writer g(Op::Grant);
    g.u32(wait).u16(kWaitPending).u8(0);
    queue(c, g);
  }
  return true;
}

bool Server::on_wait_change(Client& c, Op op, Reader& r) {
  const std::uint32_t wait = r.u32();
  if (!r.done()) return false;
  auto it = std::find_if(waits_.begin(), waits_.end(),
                         [&](auto& entry) { return entry.second.client == c.id && entry.second.wait == wait; });
  if (it == waits_.end()) return true;  // refused or already over
  PendingWait& w = it->second;
  switch (op) {
    case Op::WaitAccept:
      // The objects were taken at the grant, so accepting just drops the record, and with it the
      // means to undo.
      waits_.erase(it);
      break;
    case Op::WaitCancel:
      // A grant that crossed the cancel on the way goes back.
      give_back(w);
      waits_.erase(it);  // map iterators outlive the grants made meanwhile
      break;
    case Op::WaitGiveBack:
      give_back(w);
      break;
    case Op::WaitRearm:
      if (w.state == WaitState::Parked) {
        // It keeps its old key and so its place ahead of younger waits.
        w.state = WaitState::Pending;
        satisfy_waits();
      }
      break;
    default:
      return false;
  }
  return true;
}

bool Server::on_thread_ended(Client& c, Reader& r) {
  const DWORD thread = r.u32();
  if (!r.done()) return false;
  // Abandon first, then grant, so that waiting threads get the mutexes in this same call, with the
  // abandoned flag in their Grant.
  abandon_mutexes(c.id, thread);
  satisfy_waits();
  c.answer_channels.erase(thread);
  return true;
}

bool Server::on_mapping_create(Client& c, std::uint32_t request, Reader& r) {
  const bool open_only = r.u8() != 0;
  const std::u16string name = r.str16(kMaxName);
  const std::uint64_t size = r.u64();
  if (!r.done()) return false;
  if (name.empty()) {
    reply(c, request, ERROR_INVALID_PARAMETER);
    return true;
  }
  const std::u16string key = fold_case(name);
  auto answer = [&](Mapping& m, bool existed) {
    // Both paths count the reference here, so a new mapping enters the table with none and gets
    // its first one from this line.
    ++m.refs[c.id];
    Writer w(Op::Reply);
    w.u32(ERROR_SUCCESS).u32(m.id).u8(existed ? 1 : 0).u64(m.size);
    int fd = m.memfd.get();
    reply(c, request, w, std::span<const int>(&fd, 1));
  };
  if (auto it = names_.find(key); it != names_.end()) {
    if (!it->second.first) {
      reply(c, request, ERROR_INVALID_HANDLE);
      return true;
    }
    answer(mappings_[it->second.second], true);
    return true;
  }
  if (open_only || size == 0) {
    reply(c, request, open_only ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return true;
  }
  if (size > kMaxMappingSize) {
    reply(c, request, ERROR_NOT_ENOUGH_MEMORY);
    return true;
  }
  UniqueFd fd(::memfd_create("device-mapping", MFD_CLOEXEC));
  if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    reply(c, request, ERROR_NOT_ENOUGH_MEMORY);
    return true;
  }
  Mapping m;
  m.id = next_object_++;
  m.key = key;
  m.memfd = std::move(fd);
  m.size = size;
  const std::uint32_t id = m.id;
  names_[key] = {true, id};
  // The assignment yields the entry in the table, so the reference is counted there and not on the
  // emptied m.
  answer(mappings_[id] = std::move(m), false);
  return true;
}

bool Server::on_mapping_close(Client& c, Reader& r) {
  const std::uint32_t id = r.u32();
  if (!r.done()) return false;
  auto it = mappings_.find(id);
  if (it == mappings_.end()) return true;
  release_ref(it->second.refs, c.id);
  // A close by a client without a reference changes nothing, as the others' entries are still in
  // the map. Closing the server's descriptor does not take the memory from programs that still
  // have it mapped.
  if (it->second.refs.empty()) {
    names_.erase(it->second.key);
    mappings_.erase(it);
  }
  return true;
}

}  // namespace platform::server
