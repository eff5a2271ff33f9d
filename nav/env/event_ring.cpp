/*
 * Passes entries from several posting threads to one draining thread, with no lock on the posting
 * side. Each slot's sequence number tells whose turn it is: post claims a position and publishes
 * it, take moves published entries into a batch under lock_, and the caller runs them with the
 * lock released. claim and cancel keep a withdrawn record from running, wherever it waits.
 */
#include "nav/env/event_ring.h"

#include <algorithm>
#include <thread>

namespace nav {

EventRing::EventRing() {
  std::lock_guard guard(lock_);
  reset();
}

void EventRing::reset() {
  for (std::uint32_t i = 0; i < kSize; ++i) {
    slots_[i].entry = RingEntry{};
    slots_[i].seq.store(i, std::memory_order_relaxed);
  }
  write_.store(0, std::memory_order_relaxed);
  read_ = 0;
}

bool EventRing::post(const RingEntry& entry) {
  std::uint32_t position = write_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots_[position % kSize];
    const std::uint32_t seq = slot.seq.load(std::memory_order_acquire);
    // Slot 3 goes from seq 3 (free) to 4 (published), then to 259 once drained. A poster at
    // position 259 that still reads 4 gets -255: the ring is full. The signed difference also
    // holds when the 32-bit counters wrap.
    const auto ahead = static_cast<std::int32_t>(seq - position);
    if (ahead == 0) {
      // The slot is drained: claim the position, or learn the one another poster moved it to.
      if (write_.compare_exchange_weak(position, position + 1, std::memory_order_seq_cst, std::memory_order_relaxed)) {
        slot.entry = entry;
        slot.seq.store(position + 1, std::memory_order_release);
        return true;
      }
    } else if (ahead < 0) {
      return false;  // still holds the entry 256 positions back
    } else {
      position = write_.load(std::memory_order_relaxed);  // taken by another poster
    }
  }
}

EventRing::Slot* EventRing::published(std::uint32_t position) {
  Slot& slot = slots_[position % kSize];
  return slot.seq.load(std::memory_order_acquire) == position + 1 ? &slot : nullptr;
}

bool EventRing::take(RingEntry* out) {
  while (batch_next_ == batch_end_) {
    std::unique_lock guard(lock_);
    int n = 0;
    while (n < kBatch) {
      Slot* slot = published(read_);
      if (!slot) break;
      const RingEntry e = slot->entry;
      slot->entry = RingEntry{};
      // The entry is copied and cleared before this store, because a poster may write the slot
      // right after it.
      slot->seq.store(read_ + kSize, std::memory_order_release);  // free for the post 256 on
      ++read_;
      if (e.kind == RING_FREE) continue;  // cancelled
      // From here until claim, the record is listed as taken, so cancel can still stop it while it
      // sits in the batch.
      if (e.kind == RING_CALLBACK) taken_.push_back(static_cast<const EnvCallback*>(e.target));
      batch_[n++] = e;
    }
    batch_next_ = 0;
    batch_end_ = n;
    if (n > 0) break;
    // Nothing published: done, unless a poster has claimed the next position and is about to
    // publish it (its wake may have been left to this drain).
    if (write_.load(std::memory_order_seq_cst) == read_) return false;
    guard.unlock();
    std::this_thread::yield();
  }
  *out = batch_[batch_next_++];
  return true;
}

bool EventRing::claim(const EnvCallback* record) {
  std::lock_guard guard(lock_);
  auto it = std::find(taken_.begin(), taken_.end(), record);
  if (it == taken_.end()) return false;
  taken_.erase(it);
  return true;
}

bool EventRing::cancel(const EnvCallback* record) {
  std::lock_guard guard(lock_);
  if (auto it = std::find(taken_.begin(), taken_.end(), record); it != taken_.end()) {
    taken_.erase(it);
    return true;
  }
  // Every published entry counts, also those past a post not yet published.
  const std::uint32_t end = write_.load(std::memory_order_acquire);
  // Holding lock_ keeps take from moving read_ or freeing slots during the search.
  for (std::uint32_t position = read_; position != end; ++position) {
    Slot* slot = published(position);
    if (!slot) continue;
    if (slot->entry.kind == RING_CALLBACK && slot->entry.target == record) {
      // The emptied slot keeps its sequence number, so take still passes it in order and skips it.
      slot->entry = RingEntry{};
      return true;
    }
  }
  auto it = std::find(set_aside_.begin(), set_aside_.end(), record);
  if (it == set_aside_.end()) return false;
  set_aside_.erase(it);
  return true;
}

void EventRing::set_aside(EnvCallback* record) {
  std::lock_guard guard(lock_);
  set_aside_.push_back(record);
}

bool EventRing::take_set_aside(EnvCallback** out) {
  std::lock_guard guard(lock_);
  if (set_aside_.empty()) return false;
  *out = set_aside_.front();
  set_aside_.erase(set_aside_.begin());
  return true;
}

bool EventRing::has_set_aside() const {
  std::lock_guard guard(lock_);
  return !set_aside_.empty();
}

void EventRing::clear() {
  std::lock_guard guard(lock_);
  // Posters do not take lock_, so none may be posting while the ring is reset.
  reset();
  set_aside_.clear();
  taken_.clear();
  batch_next_ = batch_end_ = 0;
}

bool EventRing::empty() const {
  std::lock_guard guard(lock_);
  // Entries already in the batch or set aside are not counted.
  return write_.load(std::memory_order_acquire) == read_;
}

int EventRing::read_position() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(read_ % kSize);
}

int EventRing::write_position() const { return static_cast<int>(write_.load(std::memory_order_acquire) % kSize); }

}  // namespace nav
