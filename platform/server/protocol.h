// The language between the device server and its clients: one SOCK_SEQPACKET packet per
// message, an 8-byte header and a little-endian body. A body too large for one packet travels
// in a memfd passed along with a header-only packet.
//
// Every reader is bounds-checked: a packet that is short, long or otherwise malformed makes
// the receiver drop the sender's connection (the server) or ignore the packet (a client).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace platform::server {

inline constexpr std::uint32_t kProtocolVersion = 5;
// The flags of a WindowUpdate.
inline constexpr std::uint8_t kWindowVisible = 1;
inline constexpr std::uint8_t kWindowNoActivate = 2;  // never made the foreground window by the server
// Packets up to this size go inline; larger ones in a memfd.
inline constexpr std::size_t kInlineLimit = 48 * 1024;
// The largest message either side accepts.
inline constexpr std::size_t kMaxMessage = 16 * 1024 * 1024;
// Descriptors one packet may carry.
inline constexpr std::size_t kMaxFds = 4;
// The longest name of a named object, mapping or program, in UTF-16 units.
inline constexpr std::size_t kMaxName = 260;

enum class Op : std::uint16_t {
  // Client to server. Requests carry a non-zero request id and get a Reply with it.
  Hello = 1,         // version u32, device root str8, lowest thread u32 and window u32 it may
                     // get, program str16 -> process id u32, thread block, window block
  LeaseIds,          // kind u8 -> first u32, count u32
  ObjectCreate,      // kind u8, open_only u8, name str16, a u32, b u32, thread u32 -> object u32, existed u8
  ObjectOp,          // object u32, op u8, thread u32, count i32 -> previous i32
  ObjectClose,       // object u32 (no reply)
  Wait,              // wait u32, thread u32, all u8, count u16, objects u32... (no reply; Grant follows)
  WaitCancel,        // wait u32: over without taking anything (no reply)
  WaitAccept,        // wait u32: over, keeping what was granted (no reply)
  WaitGiveBack,      // wait u32: returns the grant, the wait parks (no reply)
  WaitRearm,         // wait u32 (no reply)
  ThreadEnded,       // thread u32 (no reply)
  MappingCreate,     // open_only u8, name str16, size u64 -> mapping u32, existed u8, size u64 + memfd
  MappingClose,      // mapping u32 (no reply)
  Spawn,             // executable str8, count u32, env str8... + stdin, stdout, stderr -> process u32, thread u32
  ProcessOpen,       // process u32 -> ended u8, exit code u32
  ProcessClose,      // process u32 (no reply)
  ProcessTerminate,  // process u32, exit code u32 -> (error only)
  Exiting,           // exit code u32 (no reply)
  NotificationSet,   // handle u32, record -> handle u32
  NotificationClear, // handle u32 -> (error only)
  NotificationList,  // -> count u32, handles u32...
  NotificationGet,   // handle u32 -> record
  // The table of top-level windows.
  WindowUpdate,      // window u32, thread u32, owner u32, flags u8 (kWindowVisible,
                     // kWindowNoActivate), rect i32 x4, class str16, title str16 (no reply)
  WindowGone,        // window u32 (no reply)
  WindowActivated,   // window u32, 0 when the program's last active window went (no reply)
  WindowFind,        // has class u8, class str16, has title u8, title str16 -> window u32
  WindowQuery,       // window u32 -> window record
  WindowList,        // -> foreground u32, count u32, window records... (top of the z-order first)
  SetForeground,     // window u32 -> (error only)
  // Messages and input between programs. A route's answer comes back as a Reply, or for a
  // SendMessage (which waits in the client) as SendDone.
  Route,             // kind u8, send u32, target u32, message u32, wparam u64, lparam u64,
                     // timeout u32, copy data u8 [data u64, bytes], answer thread u32 (a send's
                     // answer goes on that thread's answer channel; 0: as SendDone)
                     // -> (posts) error only
  RouteAnswer,       // delivery u32, error u32, result u64 (no reply)
  Input,             // kind u8, a u32, b u32, data u64 -> (error only), once the program queued it
  Sync,              // program str16 (empty: every program), timeout u32 -> (error only)
  SurfaceSet,        // window u32, width u32, height u32, stride u32 + memfd (no reply)
  SurfaceGet,        // window u32 -> width u32, height u32, stride u32 + memfd
  ClaimThread,       // thread u32: a thread of this program with an id from before this server
                     // (no reply)
  Painted,           // a window of this program painted (no reply)
  WatchScreen,       // -> (error only): the next change of the device screen is told once, as
                     // ScreenChanged; asked again after each
  Clipboard,         // action u8, thread u32, format u32, data bytes -> has u8, data bytes
  AnswerChannel,     // thread u32 + a socket: the answers to that thread's SendMessages come on
                     // it, as SendDirect (no reply)
  ProcessList,       // -> count u32, (process u32, program str16)...: the running programs that
                     // are connected
  NotificationEvent, // event u32 -> started u32: starts every program whose event trigger
                     // names that event, with its arguments

  // Server to client.
  Reply = 0x8000,    // error u32, then the request's answer
  Grant,             // wait u32, index u16 (0xFFFE: not yet, 0xFFFF: refused), abandoned u8
  ProcessEnded,      // process u32, exit code u32
  Deliver,           // delivery u32 (0: no answer), kind u8, target u32, message u32, wparam u64,
                     // lparam u64, copy data u8 [data u64, bytes]
  SendDone,          // send u32, error u32, result u64
  Activate,          // window u32: another program made it the foreground window
  Deactivated,       // the foreground went to another program's window
  InputEvent,        // delivery u32, kind u8, a u32, b u32, data u64
  SyncRequest,       // delivery u32, timeout u32: answered once drained and painted
  ScreenChanged,     // frame u64: a window painted, came, went, moved, changed its title or
                     // the foreground window changed, since the watch was asked
  SendDirect,        // send u32, error u32, result u64, before u64: SendDone on a thread's
                     // answer channel; `before` counts the packets sent on the connection
                     // ahead of it, which the client handles before it takes the answer
  // Never on the wire: the first announcement of every new connection, made by the client.
  Connected = 0xFFFF,
};

// A window record: window u32, thread u32, process u32, owner u32, visible u8, rect i32 x4,
// class str16, title str16, program str16 (its phone path).
enum class RouteKind : std::uint8_t { Post = 1, PostThread, Send, BroadcastPost, BroadcastSend };
enum class InputKind : std::uint8_t { KeyDown = 1, KeyUp, Char, PenDown, PenMove, PenUp };
// Input.data: bit 32 set when the key data (low 32 bits) is given.
inline constexpr std::uint64_t kInputHasData = 1ull << 32;

struct Header {
  std::uint16_t op;
  std::uint16_t flags;
  std::uint32_t request;
};
inline constexpr std::size_t kHeaderSize = 8;
// Header flag: the whole packet (header included) is in the last descriptor, a memfd.
inline constexpr std::uint16_t kBodyInFd = 1;

enum class ObjectKind : std::uint8_t { Event = 1, Mutex = 2, Semaphore = 3 };
enum class ObjectOpCode : std::uint8_t { SetEvent = 1, ResetEvent, PulseEvent, ReleaseMutex, ReleaseSemaphore };
enum class IdKindCode : std::uint8_t { Thread = 1, Window = 2 };
// What a Clipboard request does. Open, Empty, Set, Get and Close are the opening thread's; Has
// asks whether a format is there, open or not.
enum class ClipboardAction : std::uint8_t { Open = 1, Empty, Set, Get, Has, Close };

// Appends little-endian fields.
class Writer {
 public:
  explicit Writer(Op op, std::uint32_t request = 0) {
    u16(static_cast<std::uint16_t>(op));
    u16(0);
    u32(request);
  }
  Writer& u8(std::uint8_t v) {
    buf_.push_back(static_cast<char>(v));
    return *this;
  }
  Writer& u16(std::uint16_t v) { return put(v, 2); }
  Writer& u32(std::uint32_t v) { return put(v, 4); }
  Writer& i32(std::int32_t v) { return put(static_cast<std::uint32_t>(v), 4); }
  Writer& u64(std::uint64_t v) { return put(v, 8); }
  Writer& i64(std::int64_t v) { return put(static_cast<std::uint64_t>(v), 8); }
  Writer& bytes(std::string_view b) {
    u32(static_cast<std::uint32_t>(b.size()));
    buf_.append(b);
    return *this;
  }
  Writer& str8(std::string_view s) { return bytes(s); }
  Writer& str16(std::u16string_view s);
  void set_request(std::uint32_t request);
  // Overwrites the u32 at `offset` bytes into the body.
  void patch_u32(std::size_t offset, std::uint32_t v);
  const std::string& data() const { return buf_; }

 private:
  Writer& put(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) buf_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  std::string buf_;
};

// Reads fields; any read past the end (or a length beyond `limit`) marks the reader bad and
// yields zeros from then on.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool ok() const { return ok_; }
  // All read and nothing left over.
  bool done() const { return ok_ && pos_ == data_.size(); }
  std::size_t left() const { return ok_ ? data_.size() - pos_ : 0; }

  std::uint8_t u8() { return static_cast<std::uint8_t>(get(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(get(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(get(4)); }
  std::int32_t i32() { return static_cast<std::int32_t>(get(4)); }
  std::uint64_t u64() { return get(8); }
  std::int64_t i64() { return static_cast<std::int64_t>(get(8)); }
  std::string_view bytes(std::size_t limit = kMaxMessage);
  std::string str8(std::size_t limit = kMaxMessage) { return std::string(bytes(limit)); }
  // UTF-16 text of at most `limit` units; odd byte counts are malformed.
  std::u16string str16(std::size_t limit = kMaxName);

 private:
  std::uint64_t get(int n);
  std::string_view data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The header of a packet, if it has one.
bool read_header(std::string_view packet, Header& header);
// The body after the header.
inline std::string_view body_of(std::string_view packet) { return packet.substr(kHeaderSize); }

}  // namespace platform::server
