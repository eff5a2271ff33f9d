// The event ring: 256 fixed slots shared by the posting threads and the UI thread's drain.
// Posts, cancels and the drain's taking of an entry are serialised by one lock; whatever an
// entry does runs outside it. Entries come out oldest first, also across the wrap. Callback
// records met while a transfer runs are set aside and handed out again once it has ended.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

struct EnvCallback;

namespace nav {

enum RingKind : std::uint8_t { RING_FREE = 0, RING_CALLBACK = 1, RING_EVENT = 2, RING_FUNCTION = 3 };

struct RingEntry {
  std::uint8_t kind;
  void* target;  // RING_CALLBACK: the EnvCallback; RING_FUNCTION: the function
  std::uint32_t clsid;
  std::uint16_t code;
  std::uint16_t wparam;
  std::uintptr_t data;  // RING_EVENT: dwParam; RING_FUNCTION: the argument
};

class EventRing {
 public:
  static constexpr int kSlots = 256;

  // False when the ring is full (the 256 slots from the oldest entry on are taken).
  bool post(const RingEntry& entry);
  // Takes the oldest entry out (copy and clear); false when the ring is empty.
  bool take(RingEntry* out);
  // Clears the first queued or set-aside entry that targets `record`; true when one was found.
  bool cancel(const EnvCallback* record);
  // Keeps a callback record until the transfer has ended; take_set_aside hands them out again,
  // oldest first.
  void set_aside(EnvCallback* record);
  bool take_set_aside(EnvCallback** out);
  bool has_set_aside() const;
  // Forgets every entry without running it.
  void clear();
  bool empty() const;
  int read_position() const;
  int write_position() const;

 private:
  mutable std::mutex lock_;
  std::array<RingEntry, kSlots> slots_{};
  int read_ = 0;   // the oldest entry
  int write_ = 0;  // the next post
  int span_ = 0;   // slots from read_ to write_ (cancelled ones included until drained)
  std::vector<EnvCallback*> set_aside_;
};

}  // namespace nav
