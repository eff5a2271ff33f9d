#include "nav/gps/gps_reader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/api/comm.h"
#include "platform/api/kernel.h"
#include "platform/api/threads.h"
#include "platform/base/clock.h"

using nav::gps::kNoCoordinate;
using nav::gps::NmeaStream;
using nav::gps::SatelliteTable;

namespace {

constexpr int kOpenTries = 5;
constexpr DWORD kOpenRetryMs = 1000;
constexpr int kMaxProblems = 5;  // one more gives up

// Made for each reader thread; the thread holds it until it ends, the UI side lets go of it
// when it stops the reader.
struct GpsReaderControl {
  std::atomic<bool> stop{false};
};

}  // namespace

struct GpsReaderShared {
  std::mutex m;
  EnvContext* env = nullptr;
  GpsSerialSettings settings{};
  // The reader.
  std::shared_ptr<GpsReaderControl> control;  // of the running thread; null when none runs
  HANDLE thread = nullptr;
  HANDLE port = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE while closed
  std::int32_t longitude = kNoCoordinate;
  std::int32_t latitude = kNoCoordinate;
  SatelliteTable table{};
  std::uint32_t status = GPS_STATUS_OK;
  // The one pending request.
  GpsFixFn pending_fn = nullptr;
  GpsFix* pending_record = nullptr;

  bool port_open() const { return port != INVALID_HANDLE_VALUE; }
};

namespace {

using Shared = std::shared_ptr<GpsReaderShared>;

// Answers on their way through the ring, by ticket. The ring only carries the ticket, so an
// answer whose request was cancelled, replaced or stopped is taken back here and the ring
// entry finds nothing; nothing the ring still holds points at a requester's record.
struct Answer {
  GpsReaderShared* reader;  // identifies the reader only; never followed
  GpsFixFn fn;
  GpsFix* record;
  std::int32_t longitude, latitude;
  std::uint32_t status;
  bool with_table;
  SatelliteTable table;
};

struct Answers {
  std::mutex m;
  std::map<std::uintptr_t, Answer> queued;
  std::uintptr_t next = 1;
};
Answers& answers() {
  static auto* a = new Answers;  // ring entries may outlive everything else
  return *a;
}

void withdraw_answers(GpsReaderShared* reader) {
  auto& a = answers();
  std::lock_guard g(a.m);
  for (auto it = a.queued.begin(); it != a.queued.end();)
    it = it->second.reader == reader ? a.queued.erase(it) : std::next(it);
}

void deliver(void* ticket) {
  Answer answer;
  {
    auto& a = answers();
    std::lock_guard g(a.m);
    auto it = a.queued.find(reinterpret_cast<std::uintptr_t>(ticket));
    if (it == a.queued.end()) return;
    answer = it->second;
    a.queued.erase(it);
  }
  GpsFix* r = answer.record;
  r->longitude = answer.longitude;
  r->latitude = answer.latitude;
  r->status = answer.status;
  if (answer.with_table) r->table = answer.table;
  answer.fn(r);
}

// With the reader's lock held: answers the pending request through the ring and wakes the
// host. On a full ring the request keeps pending, for the next sentence to answer.
bool answer_pending(GpsReaderShared& s, std::int32_t longitude, std::int32_t latitude, std::uint32_t status,
                    const SatelliteTable* table) {
  if (!s.pending_fn) return false;
  Answer answer{&s, s.pending_fn, s.pending_record, longitude, latitude, status, table != nullptr, {}};
  if (table) answer.table = *table;
  std::uintptr_t ticket;
  {
    auto& a = answers();
    std::lock_guard g(a.m);
    ticket = a.next++;
    a.queued.emplace(ticket, answer);
  }
  if (!Env_PostFunction(s.env, deliver, reinterpret_cast<void*>(ticket))) {
    auto& a = answers();
    std::lock_guard g(a.m);
    a.queued.erase(ticket);
    return false;
  }
  s.pending_fn = nullptr;
  s.pending_record = nullptr;
  Env_Wake(s.env);
  return true;
}

SatelliteTable cleared_table() {
  SatelliteTable t;
  t.clear();
  return t;
}

// Reader threads of the process, for GpsReader_WaitAllEnded.
struct LiveThreads {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
};
LiveThreads& live_threads() {
  static auto* l = new LiveThreads;
  return *l;
}

bool stop_requested(const GpsReaderControl& c) { return c.stop.load(std::memory_order_acquire); }

// Waits on the platform clock, returning early when the reader is stopped.
void wait_unless_stopped(const GpsReaderControl& c, DWORD ms) {
  std::unique_lock lock(platform::hub().mutex);
  platform::hub_wait(lock, ms, [&] { return stop_requested(c); });
}

HANDLE open_port(const GpsSerialSettings& s, const GpsReaderControl& c) {
  char16_t name[24];
  char narrow[24];
  std::snprintf(narrow, sizeof narrow, s.port < 10 ? "COM%ld:" : "\\\\.\\COM%ld", static_cast<long>(s.port));
  for (std::size_t i = 0; i < sizeof narrow; ++i) name[i] = static_cast<char16_t>(narrow[i]);
  HANDLE port = INVALID_HANDLE_VALUE;
  for (int attempt = 1;; ++attempt) {
    if (stop_requested(c)) return INVALID_HANDLE_VALUE;
    port = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port != INVALID_HANDLE_VALUE) break;
    if (attempt == kOpenTries) return INVALID_HANDLE_VALUE;
    wait_unless_stopped(c, kOpenRetryMs);
  }
  COMMTIMEOUTS timeouts{1000, 1000, 0, 10, 1000};
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  bool ok = SetCommTimeouts(port, &timeouts) && GetCommState(port, &dcb);
  if (ok) {
    dcb.BaudRate = static_cast<DWORD>(s.baud);
    dcb.ByteSize = static_cast<BYTE>(s.data_bits);
    dcb.Parity = static_cast<BYTE>(s.parity);
    dcb.StopBits = s.stop_bits == 1 ? ONESTOPBIT : TWOSTOPBITS;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    ok = SetCommState(port, &dcb);
  }
  if (!ok) {
    CloseHandle(port);
    return INVALID_HANDLE_VALUE;
  }
  return port;
}

// With the lock held: the reader of `control` is no longer the running one.
void end_reader(GpsReaderShared& s, const std::shared_ptr<GpsReaderControl>& control) {
  if (s.control != control) return;
  s.control.reset();
  if (s.thread) CloseHandle(s.thread);
  s.thread = nullptr;
}

void run_reader(const Shared& shared, const std::shared_ptr<GpsReaderControl>& control) {
  GpsReaderShared& s = *shared;
  GpsSerialSettings settings;
  {
    std::lock_guard g(s.m);
    settings = s.settings;
  }
  HANDLE port = open_port(settings, *control);
  if (port == INVALID_HANDLE_VALUE) {
    std::lock_guard g(s.m);
    if (stop_requested(*control)) return;
    s.longitude = s.latitude = kNoCoordinate;
    s.table.clear();
    s.status = GPS_STATUS_NO_RECEIVER;
    // A request that waited for this open hears the outcome now.
    const SatelliteTable none = cleared_table();
    answer_pending(s, kNoCoordinate, kNoCoordinate, GPS_STATUS_NO_RECEIVER, &none);
    end_reader(s, control);
    return;
  }
  {
    std::lock_guard g(s.m);
    if (stop_requested(*control)) {
      CloseHandle(port);
      return;
    }
    s.port = port;
    s.table.clear();
  }

  NmeaStream stream;
  int problems = 0;
  bool gave_up = false;
  while (!stop_requested(*control)) {
    char byte = 0;
    DWORD got = 0;
    const BOOL ok = ReadFile(port, &byte, 1, &got, nullptr);
    if (stop_requested(*control)) break;
    NmeaStream::Outcome out;
    if (!ok || got == 0)
      out.kind = NmeaStream::Outcome::Problem;
    else
      out = stream.feed(byte);
    if (out.kind == NmeaStream::Outcome::Problem) {
      if (++problems > kMaxProblems) {
        gave_up = true;
        break;
      }
      continue;
    }
    if (out.kind != NmeaStream::Outcome::Fix) continue;
    problems = 0;
    std::lock_guard g(s.m);
    if (stop_requested(*control)) break;
    s.longitude = out.longitude;
    s.latitude = out.latitude;
    s.table = out.table;
    s.status = GPS_STATUS_OK;
    answer_pending(s, out.longitude, out.latitude, GPS_STATUS_OK, &out.table);
  }

  std::lock_guard g(s.m);
  if (gave_up && !stop_requested(*control)) {
    s.longitude = s.latitude = kNoCoordinate;
    s.table.clear();
    s.status = GPS_STATUS_NO_RECEIVER;
    answer_pending(s, kNoCoordinate, kNoCoordinate, GPS_STATUS_NO_RECEIVER, nullptr);
    end_reader(s, control);
  }
  // A stop took the port and closed it already.
  if (s.port == port) {
    s.port = INVALID_HANDLE_VALUE;
    CloseHandle(port);
  }
}

struct ThreadStart {
  Shared shared;
  std::shared_ptr<GpsReaderControl> control;
};

DWORD reader_thread(LPVOID parameter) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
  run_reader(start->shared, start->control);
  start.reset();  // lets go of the shared block before the count says the thread has ended
  auto& live = live_threads();
  {
    std::lock_guard g(live.m);
    --live.count;
  }
  live.cv.notify_all();
  return 0;
}

// With the lock held: starts a reader thread on a new control block.
void start_reader(const Shared& shared) {
  GpsReaderShared& s = *shared;
  auto control = std::make_shared<GpsReaderControl>();
  auto* start = new ThreadStart{shared, control};
  {
    auto& live = live_threads();
    std::lock_guard g(live.m);
    ++live.count;
  }
  HANDLE thread = CreateThread(nullptr, 0, reader_thread, start, CREATE_SUSPENDED, nullptr);
  if (!thread) {
    delete start;
    auto& live = live_threads();
    {
      std::lock_guard g(live.m);
      --live.count;
    }
    live.cv.notify_all();
    s.status = GPS_STATUS_NO_RECEIVER;
    return;
  }
  SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
  s.control = control;
  s.thread = thread;
  ResumeThread(thread);
}

// With the lock held: stores the request, replacing one that still pends.
void store_pending(GpsReaderShared& s, GpsFixFn fn, GpsFix* record) {
  withdraw_answers(&s);
  s.pending_fn = fn;
  s.pending_record = record;
}

// With the lock held: posts an answer to a request that is not stored.
void answer_now(GpsReaderShared& s, GpsFixFn fn, GpsFix* record, std::int32_t longitude, std::int32_t latitude,
                std::uint32_t status, const SatelliteTable& table) {
  withdraw_answers(&s);
  s.pending_fn = fn;
  s.pending_record = record;
  if (!answer_pending(s, longitude, latitude, status, &table)) {
    s.pending_fn = nullptr;
    s.pending_record = nullptr;
  }
}

}  // namespace

void GpsReader_ValidateSettings(GpsSerialSettings* settings) {
  if (settings) GpsSerial_Validate(settings);
}

void GpsReader_Init(GpsReaderState* state, const GpsSerialSettings& settings, EnvContext* env) {
  if (!state) return;
  if (state->shared) GpsReader_Stop(state);
  state->shared = std::make_shared<GpsReaderShared>();
  GpsReaderShared& s = *state->shared;
  std::lock_guard g(s.m);
  s.env = env;
  s.table.clear();
  s.settings = settings;
  start_reader(state->shared);
}

void GpsReader_SetSerialSettings(GpsReaderState* state, std::int32_t port, std::int32_t baud, std::int32_t data_bits,
                                 std::int32_t parity, std::int32_t stop_bits) {
  if (!state || !state->shared) return;
  std::lock_guard g(state->shared->m);
  state->shared->settings = {port, baud, data_bits, parity, stop_bits};
}

std::uint32_t GpsReader_RequestFix(GpsReaderState* state, GpsFixFn function, GpsFix* record) {
  if (!state || !state->shared) return GPS_STATUS_NO_RECEIVER;
  GpsReaderShared& s = *state->shared;
  std::lock_guard g(s.m);
  if (s.port_open()) {
    if (function) answer_now(s, function, record, s.longitude, s.latitude, s.status, s.table);
    return 0;
  }
  if (s.control) {
    // The port is still being opened: the request waits for the outcome.
    if (function) store_pending(s, function, record);
    return 0;
  }
  const std::uint32_t status = s.status;
  if (function && status != GPS_STATUS_OK)
    answer_now(s, function, record, kNoCoordinate, kNoCoordinate, status, cleared_table());  // and only that
  else if (function)
    store_pending(s, function, record);
  start_reader(state->shared);
  return status != GPS_STATUS_OK ? std::uint32_t{GPS_STATUS_NO_RECEIVER} : 0u;
}

int GpsReader_RegisterCallback(GpsReaderState* state, GpsFixFn function, GpsFix* record) {
  if (!state || !state->shared || !function) return -1;
  GpsReaderShared& s = *state->shared;
  std::lock_guard g(s.m);
  if (!s.control || s.pending_fn) return -1;
  store_pending(s, function, record);
  return 0;
}

void GpsReader_CancelPending(GpsReaderState* state) {
  if (!state || !state->shared) return;
  GpsReaderShared& s = *state->shared;
  std::lock_guard g(s.m);
  s.pending_fn = nullptr;
  s.pending_record = nullptr;
  withdraw_answers(&s);
}

void GpsReader_Stop(GpsReaderState* state) {
  if (!state || !state->shared) return;
  GpsReaderShared& s = *state->shared;
  HANDLE port;
  {
    std::lock_guard g(s.m);
    port = s.port;
    s.port = INVALID_HANDLE_VALUE;
    if (s.control) {
      // Set under the hub mutex, so a retry wait either sees it or is woken by the notify.
      std::lock_guard hub(platform::hub().mutex);
      s.control->stop.store(true, std::memory_order_release);
    }
    end_reader(s, s.control);
    s.pending_fn = nullptr;
    s.pending_record = nullptr;
    withdraw_answers(&s);
  }
  platform::hub_notify();
  // Ends a read in progress; the thread finds the handle gone and ends on its own.
  if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
}

void GpsReader_ReadDriverPosition(GpsReaderState* state, std::int32_t* longitude, std::int32_t* latitude) {
  if (!state || !state->shared) return;
  HANDLE port;
  {
    std::lock_guard g(state->shared->m);
    port = state->shared->port;
  }
  if (port == INVALID_HANDLE_VALUE) return;
  GpsDriverPosition answer{};
  DWORD returned = 0;
  if (!DeviceIoControl(port, IOCTL_GPS_DRIVER_POSITION, nullptr, 0, &answer, sizeof answer, &returned, nullptr)) return;
  if (returned < sizeof answer || answer.valid == 0) return;
  // Degrees within their range only; anything else is not a position.
  if (!(answer.latitude >= -90 && answer.latitude <= 90 && answer.longitude >= -180 && answer.longitude <= 180)) return;
  if (longitude) *longitude = static_cast<std::int32_t>(answer.longitude * 3'600'000);
  if (latitude) *latitude = static_cast<std::int32_t>(answer.latitude * 3'600'000);
}

bool GpsReader_IsRunning(const GpsReaderState* state) {
  if (!state || !state->shared) return false;
  std::lock_guard g(state->shared->m);
  return state->shared->control != nullptr;
}

std::uint32_t GpsReader_Status(const GpsReaderState* state) {
  if (!state || !state->shared) return GPS_STATUS_NO_RECEIVER;
  std::lock_guard g(state->shared->m);
  return state->shared->status;
}

bool GpsReader_WaitAllEnded(std::uint32_t timeout_ms) {
  auto& live = live_threads();
  std::unique_lock lock(live.m);
  return live.cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return live.count == 0; });
}
