// The client side of the device server, in every platform process: one connection per
// process, made on first need (starting the server when none runs), a reader thread that
// takes the server's answers, and a dispatch thread that runs its announcements in order.
// The reader never waits for anything but the socket, so a thread that holds a lock of the
// platform while it waits for an answer cannot hold up the answer; announcement handlers may
// take any lock (and may make calls). An announcement may also have a quick handler (a message
// for a thread's queue, the answer to a sent message) that only queues or records and never
// waits: the reader runs it itself when no announcement is ahead of it, which spares a change of
// threads each way; it answers false when it cannot do its work without waiting (it only tries
// the platform's locks), and the dispatch thread runs the ordinary handler instead.
//
// The server is started race-free under a lock in run/; it detaches, so it outlives the
// process that started it, and ends by itself about a second after its last client.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/base/ids.h"
#include "platform/base/result.h"
#include "platform/server/protocol.h"
#include "platform/server/transport.h"

namespace platform::server {

// An answer of the server: its packet, read from after the error word.
struct Reply {
  Packet packet;
  Reader reader() const {
    Reader r(body_of(packet.bytes));
    r.u32();
    return r;
  }
};

class Connection {
 public:
  // This process's connection to the server of its device (current_device()), made on first
  // use. A new device (a test's next temporary one) or a lost server gets a new connection.
  // Fails with ERROR_SERVICE_NOT_ACTIVE when no server can be reached or started.
  static Result<std::shared_ptr<Connection>> get();
  // The connection if one is up; never makes one.
  static std::shared_ptr<Connection> existing();

  ~Connection();

  // A request and its answer. An error the server answers comes back as the error; a lost
  // connection as ERROR_SERVICE_NOT_ACTIVE. Never call it on the reader thread.
  Result<Reply> call(Writer& request, std::span<const int> fds = {});
  // A message without an answer; false when the connection is lost.
  bool post(const Writer& message, std::span<const int> fds = {});

  bool alive() const { return alive_.load(); }
  // Tells connections apart over the process's life (ids of different devices repeat).
  std::uint64_t serial() const { return serial_; }
  DWORD process_id() const { return process_id_; }
  const std::filesystem::path& root() const { return root_; }

  // A fresh thread id or window handle from this process's leased blocks.
  DWORD allocate(IdKind kind);

  // Whether every packet the server sent on this connection up to the `count`-th (the hello's
  // answer is the first) has been handled: read, and run or answered (also on the dispatch
  // thread); true once the connection is lost. While a thread waits for this, it says so with
  // want_settled(+1) (and -1 when done), and each handled packet wakes the waits.
  bool settled(std::uint64_t count);
  void want_settled(int delta) { settle_waiters_.fetch_add(delta); }

  // The dispatch thread calls these for announcements of the server.
  using Handler = std::function<void(Connection&, const Header&, Reader&)>;
  using QuickHandler = std::function<bool(Connection&, const Header&, Reader&)>;
  static void set_handler(Op op, Handler handler, QuickHandler quick = {});
  // Runs when the connection is lost (on the dispatch thread, after every announcement).
  static void on_lost(std::function<void(Connection&)> callback);

 private:
  Connection(UniqueFd socket, std::filesystem::path root);
  static Result<std::shared_ptr<Connection>> connect(const std::filesystem::path& root);
  void read_loop();
  void dispatch_loop();
  void lose();
  // Runs the handler of the packet's op, if any.
  void handle(const Header& h, const Packet& packet);

  struct Block {
    DWORD next = 0;
    DWORD left = 0;
  };

  UniqueFd socket_;
  std::filesystem::path root_;
  DWORD process_id_ = 0;
  std::uint64_t serial_ = 0;
  std::atomic<bool> alive_{true};
  std::mutex send_mutex_;

  std::mutex calls_mutex_;
  std::condition_variable calls_cv_;
  std::map<std::uint32_t, std::optional<Packet>> calls_;
  std::atomic<std::uint32_t> next_request_{1};

  // Announcements waiting for the dispatch thread, each with its place among the packets the
  // server sent (0 for none); an empty optional marks the end.
  std::mutex events_mutex_;
  std::condition_variable events_cv_;
  std::deque<std::pair<std::uint64_t, std::optional<Packet>>> events_;
  bool dispatching_ = false;  // the dispatch thread runs a handler right now
  std::uint64_t dispatching_place_ = 0;
  // Packets read and handled by the reader or queued in events_ (events_mutex_); the hello's
  // answer, read before the reader starts, is the first.
  std::uint64_t received_ = 1;
  std::atomic<int> settle_waiters_{0};
  void note_settled();  // wakes the waits for settled(), if any

  std::mutex ids_mutex_;
  Block threads_;
  Block windows_;
};

// Whether the calling thread is a connection's reader thread, and which connection's.
// (Its dispatch thread is an ordinary platform thread.)
bool on_reader_thread();
Connection* reader_connection();

}  // namespace platform::server
