// The device server: one process per device that owns everything crossing between its
// programs. It runs one thread around epoll and never blocks on a client: each client has a
// bounded queue of outgoing packets that drains as its socket takes them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/api/types.h"
#include "platform/base/result.h"
#include "platform/device/device.h"
#include "platform/server/notification_store.h"
#include "platform/server/protocol.h"
#include "platform/server/transport.h"

namespace platform::server {

using ClientId = std::uint64_t;

class Server {
 public:
  // `listener`: the bound, listening socket; `root_fd`: an O_PATH descriptor of the device
  // folder, to see it removed.
  Server(std::shared_ptr<Device> device, UniqueFd listener, UniqueFd root_fd);
  ~Server();
  // Runs until the device is idle (no client, no running program, no timed notification) for
  // about a second, or its folder is removed. Returns the exit status.
  int run();

  // For the fuzz target: a client on one end of a socket pair, and one packet from it.
  ClientId add_client_for_test(UniqueFd socket, pid_t pid);
  void receive_for_test(ClientId client, Packet packet);

 private:
  struct Client {
    ClientId id = 0;
    UniqueFd fd;
    pid_t pid = 0;
    bool greeted = false;
    DWORD process = 0;  // device process id, after the hello
    std::u16string program;  // its phone path, as it said in its hello
    std::deque<Outgoing> out;
    std::size_t out_bytes = 0;
    bool dropping = false;
    bool watching_screen = false;  // to be told of the next change of the device screen
    std::uint64_t queued = 0;      // packets it was sent (or that wait in `out`), the hello's answer included
    std::map<DWORD, UniqueFd> answer_channels;  // by thread: where its sends' answers go
  };

  struct ProcessRecord {
    DWORD id = 0;
    pid_t host_pid = 0;
    UniqueFd pidfd;
    bool child = false;         // started here: reaped here
    UniqueFd exit_report;       // read end of a child's exit report pipe
    DWORD primary_thread = 0;
    ClientId client = 0;        // its connection, while it has one
    bool ended = false;
    DWORD exit_code = STILL_ACTIVE;
    bool terminated = false;
    DWORD terminate_code = 0;
    std::optional<DWORD> reported_code;  // what it said on its way out
    std::map<ClientId, int> holders;     // clients with handles to it
    // Thread messages for it that came before its connection: (route, delivery).
    std::vector<std::pair<std::uint32_t, Writer>> held;
    std::int64_t held_until_ms = 0;  // when a program that never connects fails them
  };

  struct NamedObject {
    std::uint32_t id = 0;
    ObjectKind kind{};
    std::u16string key;  // folded name
    std::map<ClientId, int> refs;
    // Event.
    bool manual = false;
    bool signaled = false;
    // Mutex.
    DWORD owner = 0;
    ClientId owner_client = 0;
    DWORD count = 0;
    bool abandoned = false;
    // Semaphore.
    LONG available = 0;
    LONG maximum = 0;
  };

  struct Mapping {
    std::uint32_t id = 0;
    std::u16string key;
    UniqueFd memfd;
    std::uint64_t size = 0;
    std::map<ClientId, int> refs;
  };

  enum class WaitState { Pending, Granted, Parked };
  struct PendingWait {
    ClientId client = 0;
    std::uint32_t wait = 0;
    DWORD thread = 0;
    bool all = false;
    std::vector<std::uint32_t> objects;
    WaitState state = WaitState::Pending;
    std::size_t granted_index = 0;
    std::vector<bool> taken_by_pulse;  // per object: granted from a pulse
    std::vector<bool> was_abandoned;   // per object: a mutex granted abandoned
  };

  struct TopWindow {
    DWORD handle = 0;
    DWORD thread = 0;
    DWORD process = 0;
    ClientId client = 0;
    DWORD owner = 0;
    bool visible = false;
    bool activates = true;  // the server may make it the foreground window
    std::int32_t rect[4]{};
    std::u16string class_name;
    std::u16string title;
    // Its picture, in shared memory the program keeps up to date at every sync.
    UniqueFd surface;
    std::uint32_t width = 0, height = 0, stride = 0;
  };

  // A message, input or sync on its way: the origin hears the answer once every delivery
  // answered (a broadcast has one delivery per window).
  struct Route {
    ClientId origin = 0;
    std::uint32_t request = 0;  // its Reply, or
    std::uint32_t send = 0;     // its SendDone when non-zero
    int pending = 0;
    bool single = false;        // the one answer's error and result are the route's
    DWORD error = ERROR_SUCCESS;
    std::uint64_t result = 0;
    DWORD answer_thread = 0;    // the SendDone goes on this thread's answer channel, when it has one
    bool sync = false;          // a sync: the reply names the program that held it
    std::u16string holder;
  };
  struct Delivery {
    std::uint32_t route = 0;
    ClientId target = 0;
  };

  struct IdBlock {
    DWORD count;
    DWORD process;
  };

  // Loop.
  void accept_clients();
  void read_client(ClientId id);
  void flush_client(Client& c);
  void drop_client(ClientId id, const char* why);
  void handle(Client& c, Packet& packet);
  void update_interest(Client& c);
  Client* client(ClientId id);
  bool device_gone() const;
  bool idle() const;

  // Sending.
  bool queue(Client& c, const Writer& w, std::span<const int> fds = {});
  void reply(Client& c, std::uint32_t request, DWORD error);
  void reply(Client& c, std::uint32_t request, Writer& w, std::span<const int> fds = {});

  // Handlers; each returns false for a malformed packet (the client is dropped).
  bool on_hello(Client& c, std::uint32_t request, Reader& r);
  bool on_lease(Client& c, std::uint32_t request, Reader& r);
  bool on_object_create(Client& c, std::uint32_t request, Reader& r);
  bool on_object_op(Client& c, std::uint32_t request, Reader& r);
  bool on_object_close(Client& c, Reader& r);
  bool on_wait(Client& c, Reader& r);
  bool on_wait_change(Client& c, Op op, Reader& r);
  bool on_thread_ended(Client& c, Reader& r);
  bool on_answer_channel(Client& c, Reader& r, Packet& packet);
  bool on_mapping_create(Client& c, std::uint32_t request, Reader& r);
  bool on_mapping_close(Client& c, Reader& r);
  bool on_spawn(Client& c, std::uint32_t request, Reader& r, Packet& packet);
  bool on_process_open(Client& c, std::uint32_t request, Reader& r);
  bool on_process_close(Client& c, Reader& r);
  bool on_process_terminate(Client& c, std::uint32_t request, Reader& r);
  bool on_process_list(Client& c, std::uint32_t request, Reader& r);
  bool on_exiting(Client& c, Reader& r);
  bool on_notification(Client& c, Op op, std::uint32_t request, Reader& r);
  bool on_window_update(Client& c, Reader& r);
  bool on_window_gone(Client& c, Reader& r);
  bool on_window_activated(Client& c, Reader& r);
  bool on_window_find(Client& c, std::uint32_t request, Reader& r);
  bool on_window_query(Client& c, std::uint32_t request, Reader& r);
  bool on_window_list(Client& c, std::uint32_t request, Reader& r);
  bool on_set_foreground(Client& c, std::uint32_t request, Reader& r);
  bool on_route(Client& c, std::uint32_t request, Reader& r);
  bool on_route_answer(Client& c, Reader& r);
  bool on_input(Client& c, std::uint32_t request, Reader& r);
  bool on_sync(Client& c, std::uint32_t request, Reader& r);
  // Asks each target to sync; the origin hears the answer once all did.
  void send_syncs(ClientId origin, std::uint32_t request, const std::vector<Client*>& targets, std::uint32_t timeout,
                  std::uint32_t quiet);
  // Syncs held for a named program that was started but had not shown itself: sent once it
  // shows a window, answered "not found" when the time ran out or it is neither starting nor
  // running any more.
  void check_pending_syncs();
  // A connected client of `program` that shows a visible top-level window, or null.
  Client* shown_client(const std::u16string& program);
  bool on_surface_set(Client& c, Reader& r, Packet& packet);
  bool on_surface_get(Client& c, std::uint32_t request, Reader& r);
  bool on_watch_screen(Client& c, std::uint32_t request, Reader& r);
  bool on_clipboard(Client& c, std::uint32_t request, Reader& r);  // server_clipboard.cpp

  // Windows (server_windows.cpp).
  TopWindow* top_window(DWORD handle);
  // Tells every client that watches the device screen that it changed.
  void screen_changed();
  bool owns_window_handle(const Client& c, DWORD handle) const;
  void write_window(Writer& w, const TopWindow& t) const;
  void raise(DWORD handle);
  void make_foreground(DWORD handle, ClientId requester);
  void forget_windows_of(ClientId c);
  std::uint32_t start_route(ClientId origin, std::uint32_t request, std::uint32_t send, bool single);
  // Queues a delivery of the route to a client; false (the route unchanged) when the client
  // cannot take more.
  bool deliver(std::uint32_t route, Client& target, Writer& w);  // w's body starts with the delivery id
  void answer_delivery(std::uint32_t delivery, DWORD error, std::uint64_t result);
  void finish_route_if_done(std::uint32_t route);
  void fail_deliveries_to(ClientId c);
  // Hands what was held for a program to its connection (or fails it, when it ended first).
  void release_held(ProcessRecord& p);
  void expire_held();

  // Ids.
  void load_ids();
  bool save_ids();
  std::optional<DWORD> take_ids(IdKindCode kind, DWORD count, DWORD process);
  DWORD process_of_thread(DWORD thread) const;

  // Named objects.
  NamedObject* object(std::uint32_t id);
  bool holds(const NamedObject& o, ClientId c) const;
  void release_ref(std::map<ClientId, int>& refs, ClientId c, int n = 1);
  void destroy_if_unused(std::uint32_t id);
  bool signaled_for(const NamedObject& o, DWORD thread) const;
  void acquire(NamedObject& o, PendingWait& w, std::size_t index, bool pulse);
  void undo(NamedObject& o, PendingWait& w, std::size_t index);
  void satisfy_waits();
  void satisfy_waits_pulsing(std::uint32_t pulsing);
  void give_back(PendingWait& w);
  // The thread belongs to the client's program (or to nobody yet: then it does from now on).
  bool claim_thread(Client& c, DWORD thread);
  void abandon_mutexes(ClientId c, std::optional<DWORD> thread);
  void forget_waits_of(ClientId c);

  // Processes.
  ProcessRecord* process(DWORD id);
  void watch_process(ProcessRecord& p);
  void process_exited(DWORD id);
  void finish_process(ProcessRecord& p, DWORD code);
  void drop_process_if_done(DWORD id);
  struct Spawned {
    DWORD process;
    DWORD thread;
  };
  Result<Spawned> spawn(const std::string& executable, std::vector<std::string> env, std::span<const int> stdio,
                        ClientId holder);

  // Notifications.
  void fire_due_notifications();
  std::optional<std::int64_t> next_notification_due() const;
  // Starts the notification's program with its arguments: whether it started.
  bool start_notification_program(const NotificationRecord& n);

  std::shared_ptr<Device> device_;
  UniqueFd listener_;
  UniqueFd root_fd_;
  UniqueFd epoll_;
  std::map<ClientId, std::unique_ptr<Client>> clients_;
  std::map<int, ClientId> client_by_fd_;
  std::map<int, DWORD> process_by_pidfd_;
  ClientId next_client_ = 1;

  DWORD next_task_id_ = 0;    // thread and process ids
  DWORD next_window_ = 0;     // window handles, multiples of four
  DWORD saved_task_id_ = 0;   // the high-water marks on disk
  DWORD saved_window_ = 0;
  std::map<DWORD, IdBlock> thread_blocks_;
  std::map<DWORD, IdBlock> window_blocks_;  // by first handle; count in handles

  std::map<DWORD, ProcessRecord> processes_;
  struct PendingSync {
    ClientId origin = 0;
    std::uint32_t request = 0;
    std::u16string program;
    std::uint32_t quiet = 0;
    std::int64_t until_ms = 0;
  };
  std::vector<PendingSync> pending_syncs_;
  std::map<std::uint32_t, NamedObject> objects_;
  std::map<std::uint32_t, Mapping> mappings_;
  // One namespace for named objects and mappings: folded name -> (is mapping, id).
  std::map<std::u16string, std::pair<bool, std::uint32_t>> names_;
  std::uint32_t next_object_ = 1;
  std::map<std::uint64_t, PendingWait> waits_;  // by arrival order
  std::uint64_t next_wait_seq_ = 1;

  std::map<DWORD, TopWindow> windows_;
  std::vector<DWORD> z_order_;  // top first
  DWORD foreground_ = 0;
  // The program the pen went down on: its moves and its release go there too, wherever they
  // are, as the stroke belongs to the window that took it. 0 while the pen is up.
  ClientId pen_client_ = 0;
  std::uint64_t screen_frame_ = 0;  // changes of the device screen so far
  std::map<std::uint32_t, Route> routes_;
  std::map<std::uint32_t, Delivery> deliveries_;
  std::uint32_t next_route_ = 1;
  std::uint32_t next_delivery_ = 1;

  // The clipboard: the thread that has it open (0: none), and its data by format.
  ClientId clipboard_client_ = 0;
  DWORD clipboard_thread_ = 0;
  std::map<std::uint32_t, std::string> clipboard_;

  NotificationStore notifications_;
  std::int64_t idle_since_ms_ = 0;
};

}  // namespace platform::server
