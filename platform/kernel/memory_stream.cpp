// The stream over memory: the bytes in a shared buffer (clones see the same bytes, each with
// its own position), counted references, the position kept within 0 .. 2^63.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/api/stream.h"

namespace {

// A stream and its clones hold this buffer by shared_ptr, so it lives until the last of them is
// released. CreateStreamOnHGlobal fills it from a memory block, then Read, Write and CopyTo move
// each stream's own position through it. The mutex covers the vector and those positions alike,
// and it is not recursive, so a method must not call into another stream while holding it.
struct Bytes {
  std::mutex mutex;
  std::vector<BYTE> data;
  HGLOBAL block = nullptr;  // freed with the last stream over it
  ~Bytes() {
    if (block) LocalFree(block);
  }
};

class MemoryStream final : public IStream {
 public:
  MemoryStream(std::shared_ptr<Bytes> bytes, ULONGLONG position) : bytes_(std::move(bytes)), position_(position) {}

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // Kept in a local because the counter is gone once the object deletes itself. The count starts
    // at 1, the creator's reference.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    std::lock_guard g(bytes_->mutex);
    const auto& data = bytes_->data;
    ULONG n = 0;
    // Testing the position first keeps the unsigned subtraction from wrapping past the end. With
    // 10 bytes, position 8 and count 5, n is 2; at the end it is 0, still with S_OK, so callers
    // must check the count read.
    if (position_ < data.size()) n = static_cast<ULONG>(std::min<ULONGLONG>(count, data.size() - position_));
    if (n) std::memcpy(buffer, data.data() + position_, n);
    position_ += n;
    if (read) *read = n;
    return S_OK;
  }

  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    if (written) *written = 0;
    std::lock_guard g(bytes_->mutex);
    auto& data = bytes_->data;
    const ULONGLONG end = position_ + count;
    try {
      // A position past the end leaves a gap that resize fills with zeros: 4 bytes, position 10
      // and count 2 give 12 bytes, with 4 to 9 zero. If growing fails, data and position stay as
      // they were.
      if (end > data.size()) data.resize(end);
    } catch (const std::exception&) {
      return STG_E_MEDIUMFULL;
    }
    if (count) std::memcpy(data.data() + position_, buffer, count);
    position_ = end;
    if (written) *written = count;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    std::lock_guard g(bytes_->mutex);
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(bytes_->data.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target = 0;
    // A refused move leaves the position unchanged. From the end of 10 bytes, -4 gives 6, while
    // -11 gives -1 and is refused; a target past the end is accepted.
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(target);
    if (position) position->QuadPart = position_;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER size) override {
    std::lock_guard g(bytes_->mutex);
    try {
      // The position stays put, so after shrinking it may lie past the end, where Read gives
      // nothing.
      bytes_->data.resize(size.QuadPart);
    } catch (const std::exception&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    std::vector<BYTE> chunk;
    {
      std::lock_guard g(bytes_->mutex);
      const auto& data = bytes_->data;
      if (position_ < data.size()) {
        const auto n = std::min<ULONGLONG>({count.QuadPart, data.size() - position_, std::numeric_limits<ULONG>::max()});
        chunk.assign(data.begin() + static_cast<std::ptrdiff_t>(position_),
                     data.begin() + static_cast<std::ptrdiff_t>(position_ + n));
        position_ += n;
      }
    }
    ULONG out = 0;
    // Called after the lock is released, because the target may be a clone whose Write takes the
    // same mutex.
    const HRESULT hr = target->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &out);
    if (read) read->QuadPart = chunk.size();
    if (written) written->QuadPart = out;
    return hr;
  }

  // Memory has nothing to commit or revert, and no regions to lock.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    if (flags > STATFLAG_NONAME) return STG_E_INVALIDFLAG;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    std::lock_guard g(bytes_->mutex);
    stat->cbSize.QuadPart = bytes_->data.size();
    return S_OK;
  }

  HRESULT Clone(IStream** stream) override {
    if (!stream) return STG_E_INVALIDPOINTER;
    std::lock_guard g(bytes_->mutex);
    *stream = new MemoryStream(bytes_, position_);
    return S_OK;
  }

 private:
  // Private, so that outside code can end a stream only through Release.
  ~MemoryStream() = default;

  std::shared_ptr<Bytes> bytes_;
  ULONGLONG position_ = 0;  // guarded by the bytes' mutex
  std::atomic<ULONG> refs_{1};
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL delete_on_release, LPSTREAM* stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  auto bytes = std::make_shared<Bytes>();
  if (block) {
    const auto* start = static_cast<const BYTE*>(block);
    // The stream works on a copy, so its writes do not reach the block. A block that LocalSize
    // does not know has size 0 and gives an empty stream.
    bytes->data.assign(start, start + LocalSize(block));
    if (delete_on_release) bytes->block = block;
  }
  *stream = new MemoryStream(std::move(bytes), 0);
  return S_OK;
}
