// The event ring: 256 fixed slots shared by the posting threads and the UI thread's drain.
//
// Posting takes no lock. Each slot carries a sequence number: a poster claims the next write
// position (a compare-and-swap on it) only when the slot there has been drained, writes the
// entry and then publishes it by advancing the slot's number; the ring is full when the slot at
// the write position still holds an entry 256 positions older. Entries become visible to the
// drain in position order: a post claimed but not yet published holds back the newer ones until
// it is published, and the wake that its poster sends after posting (every poster wakes, see
// Env_Wake) brings the drain that takes them all.
//
// The drain's taking of entries, cancels and the set-aside records are serialised by one lock;
// whatever an entry does runs outside it. Only published slots are read or cleared under the
// lock, and a poster touches a slot again only after the drain has released it. The drain (the
// UI thread only) takes entries in batches, oldest first (also across the wrap), under one hold
// of the lock, and hands them out one by one without it; a drain nested in a running entry goes
// on with the same batch, so the order holds. The callback records of a batch stay known to
// cancel() until the drain claims them, so a cancel from a running entry also reaches the
// entries taken with it. Callback records met while a transfer runs are set aside and handed
// out again once it has ended.
//
// The wake is coalesced: a poster asks the host to drain only when no wake is pending, and the
// drain clears the pending flag before it takes anything, so an entry posted after the drain
// has looked is always followed by a wake. The poster's claim of its position and the drain's
// clear of the flag are both sequentially consistent, and each side reads the other's word after
// its own: either the poster sees the flag cleared and wakes, or the drain sees the position
// claimed. A drain that finds a position claimed but not yet published therefore waits the few
// instructions until it is (yielding), instead of leaving the entry for a wake nobody sends.
#pragma once

#include <array>
#include <atomic>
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

  EventRing();
  // False when the ring is full (the 256 slots from the oldest entry on are taken). Any thread.
  bool post(const RingEntry& entry);
  static constexpr int kBatch = 64;

  // The drain's next entry, oldest first; false when the ring is empty. A callback entry runs
  // only when claim() says it was not cancelled since it was taken.
  bool take(RingEntry* out);
  bool claim(const EnvCallback* record);
  // Clears the first taken, queued or set-aside entry that targets `record` (in that order, the
  // oldest first); true when one was found.
  bool cancel(const EnvCallback* record);

  // True when the caller is the one to wake the host (no wake was pending); the flag stays set
  // until the drain calls wake_taken(), or wake_failed() when the wake could not be sent.
  bool claim_wake() {
    if (wake_pending_.load(std::memory_order_seq_cst)) return false;  // read after the claim (see above)
    return !wake_pending_.exchange(true, std::memory_order_acq_rel);
  }
  void wake_taken() { wake_pending_.store(false, std::memory_order_seq_cst); }
  void wake_failed() { wake_pending_.store(false, std::memory_order_release); }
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
  static constexpr std::uint32_t kSize = kSlots;
  struct Slot {
    // Position + 1 once the entry of that position is published; position + kSlots once the
    // drain has released it for the post 256 positions on.
    std::atomic<std::uint32_t> seq{0};
    RingEntry entry{};
  };
  // The published entry at `position`, or null; with lock_ held.
  Slot* published(std::uint32_t position);
  void reset();  // with lock_ held and no poster running

  mutable std::mutex lock_;
  std::array<Slot, kSlots> slots_;
  alignas(64) std::atomic<std::uint32_t> write_{0};  // the next post's position (posters)
  alignas(64) std::uint32_t read_ = 0;                // the oldest entry's position (lock_)
  std::vector<EnvCallback*> set_aside_;
  std::vector<const EnvCallback*> taken_;  // callback records of the batch, not yet claimed
  // The batch being handed out; the drain's thread alone touches it.
  std::array<RingEntry, kBatch> batch_{};
  int batch_next_ = 0;
  int batch_end_ = 0;
  alignas(64) std::atomic<bool> wake_pending_{false};
};

}  // namespace nav
