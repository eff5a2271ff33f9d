// File mappings of the page file. A named one is a memfd that the server keeps and hands to
// every program that creates or opens it; an unnamed one is a memfd of this process alone.
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/api/mapping.h"
#include "platform/base/faults.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/server/client.h"

namespace platform::server {
namespace {

// Backs mappings with memfds, maps views of them and hands out handles. A MappingObject is shared
// by its handle and by each view made from it, so it outlives a closed handle while a view
// remains. MapViewOfFile enters the new view in the table behind views(), keyed by base address
// and guarded by its mutex; UnmapViewOfFile and FlushViewOfFile get only an address and find the
// view there. When the last reference to a named mapping goes, its destructor tells the server.
constexpr std::uint64_t kGranularity = 65536;
// Limits unnamed mappings to 1 GiB: 1073741824 bytes pass, one more fails before a memfd is made.
constexpr std::uint64_t kMaxUnnamed = 1ull << 30;

// A null connection_ marks an unnamed mapping, which the server never hears of. writable_ belongs
// to this object and not to the memory: two opens of one name can differ in it.
class MappingObject final : public KernelObject {
 public:
  MappingObject(UniqueFd memfd, std::uint64_t size, bool writable, std::shared_ptr<Connection> c, std::uint32_t id)
      : memfd_(std::move(memfd)), size_(size), writable_(writable), connection_(std::move(c)), id_(id) {}
  ~MappingObject() override {
    if (!connection_) return;
    // This program's last handle and view of the block are gone.
    Writer w(Op::MappingClose);
    w.u32(id_);
    connection_->post(w);
  }
  int fd() const { return memfd_.get(); }
  std::uint64_t size() const { return size_; }
  bool writable() const { return writable_; }

 private:
  UniqueFd memfd_;
  std::uint64_t size_;
  bool writable_;
  // Held so that the close goes to the server that issued id_.
  std::shared_ptr<Connection> connection_;
  std::uint32_t id_;
};

// The mapping reference keeps the object alive after its handle is closed; length is kept because
// munmap needs it and the caller passes only the base.
struct View {
  std::shared_ptr<MappingObject> mapping;
  std::size_t length;
};

struct Views {
  std::mutex m;
  std::map<std::uintptr_t, View> by_base;
};
// Allocated once and not freed, so the table still works in code that runs during process exit.
Views& views() {
  static Views* v = new Views;
  return *v;
}

// The view limits come from the size in the server's answer, not from the one asked for: a name
// that exists may have another size. An existing name still yields a handle; only the last error
// tells a creator about it.
HANDLE make_named(LPCWSTR name, bool open_only, std::uint64_t size, bool writable) {
  if (std::char_traits<char16_t>::length(name) > MAX_PATH) return SetLastError(ERROR_FILENAME_EXCED_RANGE), nullptr;
  if (auto injected = injected_fault("mapping.create", u16_view(name))) return SetLastError(*injected), nullptr;
  auto c = Connection::get();
  if (!c) return SetLastError(c.error()), nullptr;
  Writer w(Op::MappingCreate);
  w.u8(open_only ? 1 : 0).str16(u16_view(name)).u64(size);
  auto answer = (*c)->call(w);
  if (!answer) return SetLastError(answer.error()), nullptr;
  Reader r = answer->reader();
  const std::uint32_t id = r.u32();
  const bool existed = r.u8() != 0;
  const std::uint64_t actual = r.u64();
  // The answer must be read to its end and carry exactly one descriptor, the memfd, before fds[0]
  // is touched.
  if (!r.done() || answer->packet.fds.size() != 1) return SetLastError(ERROR_SERVICE_NOT_ACTIVE), nullptr;
  auto mapping = std::make_shared<MappingObject>(std::move(answer->packet.fds[0]), actual, writable, *c, id);
  HANDLE h = insert_handle(std::move(mapping));
  SetLastError(existed && !open_only ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace
}  // namespace platform::server

using namespace platform;
using namespace platform::server;

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD size_high, DWORD size_low,
                          LPCWSTR name) {
  if (file != INVALID_HANDLE_VALUE) return SetLastError(ERROR_NOT_SUPPORTED), nullptr;
  // The low byte holds the page protection and the SEC_ flags lie above it: SEC_COMMIT |
  // PAGE_READWRITE, 0x8000004, gives 0x04.
  const DWORD page = protect & 0xFF;
  if (page != PAGE_READONLY && page != PAGE_READWRITE && page != PAGE_WRITECOPY)
    return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  // Widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low 0 give
  // 4294967296.
  const std::uint64_t size = (static_cast<std::uint64_t>(size_high) << 32) | size_low;
  const bool writable = page == PAGE_READWRITE;
  if (name && *name) return make_named(name, false, size, writable);
  if (size == 0) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  if (size > kMaxUnnamed) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
  UniqueFd fd(::memfd_create("mapping", MFD_CLOEXEC));
  // A new memfd is empty; without the length set here, touching a view of it would raise SIGBUS.
  if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
  SetLastError(ERROR_SUCCESS);
  return insert_handle(std::make_shared<MappingObject>(std::move(fd), size, writable, nullptr, 0));
}

HANDLE OpenFileMappingW(DWORD access, BOOL, LPCWSTR name) {
  if (!name || !*name) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  const bool writable = (access & FILE_MAP_WRITE) != 0;
  return make_named(name, true, 0, writable);
}

LPVOID MapViewOfFile(HANDLE handle, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes) {
  auto mapping = lookup_handle_as<MappingObject>(handle);
  if (!mapping) return SetLastError(ERROR_INVALID_HANDLE), nullptr;
  const std::uint64_t offset = (static_cast<std::uint64_t>(offset_high) << 32) | offset_low;
  if (offset % kGranularity != 0) return SetLastError(ERROR_MAPPED_ALIGNMENT), nullptr;
  // Subtracting instead of adding offset and bytes avoids overflow, and the first test keeps the
  // subtraction from wrapping. With size 100000 and offset 65536, up to 34464 bytes fit.
  if (offset > mapping->size() || bytes > mapping->size() - offset) return SetLastError(ERROR_ACCESS_DENIED), nullptr;
  // Zero bytes means the rest of the mapping. An offset equal to the size leaves 0, which mmap
  // would refuse, hence the next check.
  const std::size_t length = bytes ? bytes : static_cast<std::size_t>(mapping->size() - offset);
  if (length == 0) return SetLastError(ERROR_ACCESS_DENIED), nullptr;
  const bool write = (access & FILE_MAP_WRITE) != 0 || access == FILE_MAP_ALL_ACCESS;
  // FILE_MAP_ALL_ACCESS contains the copy bit too, so write access has to win. A copy view is
  // private, which is why a mapping that is not writable still allows it.
  const bool copy = (access & FILE_MAP_COPY) != 0 && !write;
  if (write && !mapping->writable()) return SetLastError(ERROR_ACCESS_DENIED), nullptr;
  int prot = PROT_READ | (write || copy ? PROT_WRITE : 0);
  void* base = ::mmap(nullptr, length, prot, copy ? MAP_PRIVATE : MAP_SHARED, mapping->fd(), static_cast<off_t>(offset));
  if (base == MAP_FAILED) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
  auto& v = views();
  std::lock_guard g(v.m);
  v.by_base[reinterpret_cast<std::uintptr_t>(base)] = View{std::move(mapping), length};
  SetLastError(ERROR_SUCCESS);
  return base;
}

// The entry leaves the table before munmap. In the other order, another thread could be given the
// freed address and enter its view there, and this call would then erase that entry.
BOOL UnmapViewOfFile(LPCVOID base) {
  View view;
  {
    auto& v = views();
    std::lock_guard g(v.m);
    auto it = v.by_base.find(reinterpret_cast<std::uintptr_t>(base));
    if (it == v.by_base.end()) return SetLastError(ERROR_INVALID_ADDRESS), FALSE;
    view = std::move(it->second);
    v.by_base.erase(it);
  }
  ::munmap(const_cast<void*>(base), view.length);
  return TRUE;  // the mapping goes with its last view and handle (here, outside the lock)
}

BOOL FlushViewOfFile(LPCVOID base, SIZE_T bytes) {
  auto& v = views();
  std::lock_guard g(v.m);
  // Finds the last view that starts at or below the address, so an address inside a view works
  // too. For a view at 0x10000 of length 0x1000, 0x10FFF is found and 0x11000 is refused.
  auto it = v.by_base.upper_bound(reinterpret_cast<std::uintptr_t>(base));
  if (it == v.by_base.begin()) return SetLastError(ERROR_INVALID_ADDRESS), FALSE;
  --it;
  if (reinterpret_cast<std::uintptr_t>(base) - it->first >= it->second.length) return SetLastError(ERROR_INVALID_ADDRESS), FALSE;
  return TRUE;  // shared memory: every view already sees every write
}
