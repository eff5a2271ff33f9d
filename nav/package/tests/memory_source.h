// A package file held in memory for StreamReader, with a failure that the tests can set: reads
// or skips that give up once the position passes `fail_at`.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>

#include "nav/package/package.h"

namespace nav::package::test {

class MemorySource : public StreamSource {
 public:
  explicit MemorySource(Bytes bytes) : bytes_(bytes) {}
  std::size_t read(void* dest, std::size_t count) override {
    std::size_t end = std::min({bytes_.size(), position_ + count, std::max(fail_at, position_)});
    std::size_t n = end - position_;
    if (n) std::memcpy(dest, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  bool skip(std::uint64_t count) override {
    if (count > bytes_.size() - position_ || position_ + count > fail_at) return false;
    position_ += static_cast<std::size_t>(count);
    return true;
  }
  std::size_t position() const { return position_; }
  std::size_t fail_at = std::numeric_limits<std::size_t>::max();

 private:
  Bytes bytes_;
  std::size_t position_ = 0;
};

}  // namespace nav::package::test
