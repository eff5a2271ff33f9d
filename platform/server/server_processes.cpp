// Programs started through the server (it is their parent and reaps them), other programs of
// the device as they connect, process handles across programs, and termination by pidfd, which
// names the same process for as long as the descriptor lives.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/device/paths.h"
#include "platform/kernel/process_start.h"
#include "platform/server/server.h"

extern char** environ;

namespace platform::server {

namespace {

constexpr std::uint64_t kTagProcess = 3ull << 56;
// The child's descriptor for its exit report; every higher one is closed.
constexpr int kChildReportFd = 3;

#ifndef P_PIDFD
constexpr idtype_t P_PIDFD = static_cast<idtype_t>(3);
#endif

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

bool has_prefix(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

Server::ProcessRecord* Server::process(DWORD id) {
  auto it = processes_.find(id);
  return it == processes_.end() ? nullptr : &it->second;
}

void Server::watch_process(ProcessRecord& p) {
  if (!p.pidfd) return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kTagProcess | p.id;
  if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, p.pidfd.get(), &ev) == 0) process_by_pidfd_[p.pidfd.get()] = p.id;
}

Result<Server::Spawned> Server::spawn(const std::string& executable, std::vector<std::string> env,
                                      std::span<const int> stdio, ClientId holder) {
  auto thread = take_ids(IdKindCode::Thread, 1, 0);
  auto id = take_ids(IdKindCode::Thread, 1, 0);
  if (!thread || !id) return Error{ERROR_NOT_ENOUGH_MEMORY};

  // What the platform tells a program about itself comes last and wins.
  std::erase_if(env, [](const std::string& e) {
    return has_prefix(e, std::string(kEnvThreadId) + "=") || has_prefix(e, std::string(kEnvExitFd) + "=");
  });
  env.push_back(std::string(kEnvThreadId) + "=" + std::to_string(*thread));
  env.push_back(std::string(kEnvExitFd) + "=" + std::to_string(kChildReportFd));

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return Error{error_from_errno(errno)};
  UniqueFd report_read(pipe_fds[0]);
  UniqueFd report_write(pipe_fds[1]);

  FileActions files;
  for (int i = 0; i < 3 && i < static_cast<int>(stdio.size()); ++i)
    posix_spawn_file_actions_adddup2(&files.actions, stdio[i], i);
  posix_spawn_file_actions_adddup2(&files.actions, report_write.get(), kChildReportFd);
  posix_spawn_file_actions_addclosefrom_np(&files.actions, kChildReportFd + 1);

  // The child starts with no blocked signals and default dispositions.
  SpawnAttributes attrs;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attrs.attributes, &none);
  posix_spawnattr_setsigdefault(&attrs.attributes, &all);
  posix_spawnattr_setflags(&attrs.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = executable;
  char* argv[] = {path.data(), nullptr};

  pid_t pid = 0;
  int err = posix_spawn(&pid, path.c_str(), &files.actions, &attrs.attributes, argv, envp.data());
  report_write.reset();
  if (err != 0) {
    if (err == ENOEXEC) return Error{ERROR_BAD_EXE_FORMAT};
    if (err == E2BIG) return Error{ERROR_INVALID_PARAMETER};  // a command line beyond what the host passes on
    return Error{error_from_errno(err)};
  }

  ProcessRecord rec;
  rec.id = *id;
  rec.host_pid = pid;
  rec.child = true;
  rec.exit_report = std::move(report_read);
  rec.primary_thread = *thread;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    rec.pidfd.reset(pidfd);
  }
  if (holder) rec.holders[holder] = 1;
  ProcessRecord& p = processes_[rec.id] = std::move(rec);
  thread_blocks_[*thread] = IdBlock{1, p.id};
  watch_process(p);
  if (!p.pidfd) {
    // Without a pidfd (an old kernel) the child cannot be watched: reap it when it ends, blocking
    // nobody, by polling in the loop. Here that never happens; say so and carry on.
    std::fprintf(stderr, "device-server: no pidfd for process %d\n", static_cast<int>(pid));
  }
  return Spawned{p.id, p.primary_thread};
}

void Server::process_exited(DWORD id) {
  ProcessRecord* p = process(id);
  if (!p || p->ended) return;
  DWORD code = 0xFFFFFFFF;  // not known
  if (p->child) {
    siginfo_t info{};
    int r;
    do {
      r = ::waitid(P_PIDFD, static_cast<id_t>(p->pidfd.get()), &info, WEXITED | WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0 && info.si_pid == 0) return;  // not yet
    if (r == 0) {
      if (info.si_code == CLD_EXITED) {
        // A program built on the platform reports the whole code; others only have 8 bits.
        std::uint32_t reported = 0;
        if (::read(p->exit_report.get(), &reported, sizeof reported) == sizeof reported) code = reported;
        else code = static_cast<DWORD>(info.si_status);
      } else if (p->terminated && info.si_status == SIGKILL) {
        code = p->terminate_code;
      } else {
        code = 128 + static_cast<DWORD>(info.si_status);  // a signal nobody here sent
      }
    }
  } else if (p->terminated) {
    code = p->terminate_code;
  } else if (p->reported_code) {
    code = *p->reported_code;
  }
  finish_process(*p, code);
  drop_process_if_done(id);
}

void Server::finish_process(ProcessRecord& p, DWORD code) {
  p.ended = true;
  p.exit_code = code;
  release_held(p);
  if (p.pidfd) {
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, p.pidfd.get(), nullptr);
    process_by_pidfd_.erase(p.pidfd.get());
    p.pidfd.reset();  // from here on the id names nothing the kernel could reuse
  }
  p.exit_report.reset();
  for (auto& [holder, count] : p.holders) {
    if (Client* c = client(holder)) {
      Writer w(Op::ProcessEnded);
      w.u32(p.id).u32(code);
      queue(*c, w);
    }
  }
}

void Server::drop_process_if_done(DWORD id) {
  ProcessRecord* p = process(id);
  if (!p || !p->ended || !p->holders.empty() || p->client != 0) return;
  // Its id is never handed out again (the counter only grows); the record can go.
  processes_.erase(id);
}

bool Server::on_spawn(Client& c, std::uint32_t request, Reader& r, Packet& packet) {
  const std::string executable = r.str8(4096);
  const std::uint32_t count = r.u32();
  if (!r.ok() || count > 4096 || packet.fds.size() != 3) return false;
  std::vector<std::string> env;
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) env.push_back(r.str8());
  if (!r.done() || executable.empty() || executable.find('\0') != std::string::npos) return false;
  for (auto& e : env)
    if (e.find('\0') != std::string::npos) return false;
  int stdio[3] = {packet.fds[0].get(), packet.fds[1].get(), packet.fds[2].get()};
  auto spawned = spawn(executable, std::move(env), stdio, c.id);
  if (!spawned) {
    reply(c, request, spawned.error());
    return true;
  }
  Writer w(Op::Reply);
  w.u32(ERROR_SUCCESS).u32(spawned->process).u32(spawned->thread);
  reply(c, request, w);
  return true;
}

bool Server::on_process_open(Client& c, std::uint32_t request, Reader& r) {
  const DWORD id = r.u32();
  if (!r.done()) return false;
  ProcessRecord* p = process(id);
  if (!p) {
    reply(c, request, ERROR_INVALID_PARAMETER);
    return true;
  }
  ++p->holders[c.id];
  Writer w(Op::Reply);
  w.u32(ERROR_SUCCESS).u8(p->ended ? 1 : 0).u32(p->exit_code).u32(p->primary_thread);
  reply(c, request, w);
  return true;
}

bool Server::on_process_close(Client& c, Reader& r) {
  const DWORD id = r.u32();
  if (!r.done()) return false;
  if (ProcessRecord* p = process(id)) {
    release_ref(p->holders, c.id);
    drop_process_if_done(id);
  }
  return true;
}

bool Server::on_process_terminate(Client& c, std::uint32_t request, Reader& r) {
  const DWORD id = r.u32();
  const DWORD code = r.u32();
  if (!r.done()) return false;
  ProcessRecord* p = process(id);
  if (!p || !p->holders.count(c.id)) {
    reply(c, request, ERROR_INVALID_HANDLE);
    return true;
  }
  if (p->ended || !p->pidfd) {
    reply(c, request, ERROR_ACCESS_DENIED);
    return true;
  }
  if (!p->terminated) {
    p->terminated = true;
    p->terminate_code = code;
  }
  // The pidfd names this process and no later one with the same host pid.
  ::syscall(SYS_pidfd_send_signal, p->pidfd.get(), SIGKILL, nullptr, 0);
  reply(c, request, ERROR_SUCCESS);
  return true;
}

bool Server::on_process_list(Client& c, std::uint32_t request, Reader& r) {
  if (!r.done()) return false;
  std::vector<std::pair<DWORD, const std::u16string*>> running;
  for (const auto& [id, client] : clients_) {
    if (!client->greeted || !client->process) continue;
    const ProcessRecord* p = process(client->process);
    if (p && p->ended) continue;
    running.emplace_back(client->process, &client->program);
  }
  Writer w(Op::Reply);
  w.u32(ERROR_SUCCESS).u32(static_cast<std::uint32_t>(running.size()));
  for (const auto& [id, program] : running) w.u32(id).str16(*program);
  reply(c, request, w);
  return true;
}

bool Server::on_exiting(Client& c, Reader& r) {
  const DWORD code = r.u32();
  if (!r.done()) return false;
  if (ProcessRecord* p = process(c.process)) p->reported_code = code;
  return true;
}

}  // namespace platform::server
