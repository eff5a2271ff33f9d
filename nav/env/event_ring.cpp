#include "nav/env/event_ring.h"

#include <algorithm>

namespace nav {

bool EventRing::post(const RingEntry& entry) {
  std::lock_guard guard(lock_);
  // The slot at the write position is free whenever span_ < kSlots: everything outside
  // [read_, write_) has been drained.
  if (span_ == kSlots || slots_[write_].kind != RING_FREE) return false;
  slots_[write_] = entry;
  write_ = (write_ + 1) % kSlots;
  ++span_;
  return true;
}

bool EventRing::take(RingEntry* out) {
  if (batch_next_ == batch_end_) {
    std::lock_guard guard(lock_);
    int n = 0;
    while (span_ > 0 && n < kBatch) {
      RingEntry& slot = slots_[read_];
      read_ = (read_ + 1) % kSlots;
      --span_;
      if (slot.kind == RING_FREE) continue;  // cancelled
      if (slot.kind == RING_CALLBACK) taken_.push_back(static_cast<const EnvCallback*>(slot.target));
      batch_[n++] = slot;
      slot = RingEntry{};
    }
    batch_next_ = 0;
    batch_end_ = n;
    if (n == 0) return false;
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
  for (int i = 0; i < span_; ++i) {
    RingEntry& slot = slots_[(read_ + i) % kSlots];
    if (slot.kind == RING_CALLBACK && slot.target == record) {
      slot = RingEntry{};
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
  slots_.fill(RingEntry{});
  read_ = write_ = span_ = 0;
  set_aside_.clear();
  taken_.clear();
  batch_next_ = batch_end_ = 0;
}

bool EventRing::empty() const {
  std::lock_guard guard(lock_);
  return span_ == 0;
}

int EventRing::read_position() const {
  std::lock_guard guard(lock_);
  return read_;
}

int EventRing::write_position() const {
  std::lock_guard guard(lock_);
  return write_;
}

}  // namespace nav
