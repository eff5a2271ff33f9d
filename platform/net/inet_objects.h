// The HTTP client's handle tree: a session holds connections, a connection holds requests.
// Each object sits in the process's handle table; closing one closes what lies below it.
//
// A request's calls may block (sending, reading). Closing the request from another thread
// cancels its exchange: the blocked call returns ERROR_INTERNET_OPERATION_CANCELLED while the
// object stays alive until its last user lets go. An asynchronous call runs on a thread of its
// own; closing waits for that thread to be done, so that nothing of the call reaches the
// caller after INTERNET_STATUS_HANDLE_CLOSING.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/http.h"
#include "platform/base/handles.h"
#include "platform/net/transfer.h"

namespace platform::net {

class Session;
class Connection;

class InetObject : public KernelObject, public std::enable_shared_from_this<InetObject> {
 public:
  InetObject(std::shared_ptr<InetObject> parent, DWORD_PTR context) : parent_(std::move(parent)), context_(context) {}

  HINTERNET handle() const { return handle_; }
  DWORD_PTR context() const { return context_; }
  const std::shared_ptr<InetObject>& parent() const { return parent_; }
  Session& session();
  bool closed() const { return closed_; }

  // Enters the object in the handle table below its parent, taking over the parent's status
  // callback; false when the parent is being closed.
  bool attach();

  INTERNET_STATUS_CALLBACK set_callback(INTERNET_STATUS_CALLBACK callback);
  // Calls the status callback when there is one and the handle has a context.
  void notify(DWORD status, void* info, DWORD length);

  void set_timeout(DWORD option, DWORD value);
  // The option as set here or on a handle above, else none.
  std::optional<DWORD> find_timeout(DWORD option) const;

  // Closes this handle and every handle below it.
  friend void close_tree(const std::shared_ptr<InetObject>& object);

 protected:
  // Stops work blocked on this handle; called once, after the handle left the table.
  virtual void abort() {}
  mutable std::mutex mutex_;

 private:
  std::shared_ptr<InetObject> parent_;
  DWORD_PTR context_;
  HINTERNET handle_ = nullptr;
  INTERNET_STATUS_CALLBACK callback_ = nullptr;       // guarded by mutex_
  std::atomic<bool> closed_{false};
  std::vector<std::weak_ptr<InetObject>> children_;   // guarded by mutex_
  std::array<std::optional<DWORD>, 9> timeouts_;      // guarded by mutex_, indexed by option
};

void close_tree(const std::shared_ptr<InetObject>& object);

class Session final : public InetObject {
 public:
  Session(std::string agent, bool async, std::string proxy)
      : InetObject(nullptr, 0), agent_(std::move(agent)), async_(async), proxy_(std::move(proxy)) {}
  const std::string& agent() const { return agent_; }
  bool async() const { return async_; }
  std::string proxy() const;
  void set_proxy(std::string proxy);

 private:
  std::string agent_;
  bool async_;
  std::string proxy_;  // guarded by mutex_; empty: direct
};

class Connection final : public InetObject {
 public:
  Connection(std::shared_ptr<InetObject> session, std::string host, INTERNET_PORT port, std::string user,
             std::string password, DWORD_PTR context);
  const std::string& host() const { return host_; }
  const std::u16string& host16() const { return host16_; }
  INTERNET_PORT port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

 private:
  std::string host_;
  std::u16string host16_;  // the subject of the network fault sites
  INTERNET_PORT port_;
  std::string user_, password_;
};

class Request final : public InetObject {
 public:
  Request(std::shared_ptr<InetObject> connection, std::string verb, std::string target, bool http10, DWORD flags,
          std::vector<std::string> headers, DWORD_PTR context);
  Connection& connection();
  const std::string& verb() const { return verb_; }
  // Asynchronous calls need an asynchronous session and a context to report to.
  bool async_mode();

  DWORD add_headers(const std::vector<std::string>& lines, DWORD modifiers);
  DWORD send(const std::vector<std::string>& extra_headers, std::string body);
  DWORD read(char* out, std::size_t size, ReadMode mode, std::size_t& got);
  DWORD available(bool wait, std::size_t& count);
  // A read would complete at once (false while an asynchronous call is pending).
  bool ready();
  // An asynchronous call of the request is pending on another thread than this one.
  bool busy_elsewhere() const;
  // The final response head once the request was sent (status line first).
  std::optional<std::vector<std::string>> response_head() const;

  // Runs `op` on a thread of its own and reports its end with REQUEST_COMPLETE (unless the
  // handle was closed meanwhile). Fails while another call of the request is pending.
  DWORD start_async(std::function<DWORD()> op);

 protected:
  void abort() override;

 private:
  StatusSink sink();
  std::shared_ptr<Transfer> current_transfer() const;
  void run_async(const std::function<DWORD()>& op);

  std::string verb_;
  std::string target_;
  bool http10_;
  DWORD flags_;
  std::mutex io_;  // one call at a time drives the exchange
  std::atomic<bool> cancelled_{false};
  // Guarded by mutex_.
  std::vector<std::string> headers_;
  std::shared_ptr<Transfer> transfer_;
  std::optional<std::vector<std::string>> head_;
  bool op_pending_ = false;
  int live_ops_ = 0;
  std::condition_variable ops_done_;
};

// The object behind a handle, if it is one of the client's and still open.
std::shared_ptr<InetObject> find_inet(HINTERNET handle);

}  // namespace platform::net
