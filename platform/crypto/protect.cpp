// CryptProtectData and CryptUnprotectData: AES-256-GCM under a key kept in the device's run/
// folder ("protect.key", mode 0600, made on first use).
//
// Blob: "PDB1", nonce (12 bytes), description length in UTF-16 units (u32, little-endian),
// the description, the sealed data, the tag (16 bytes). Magic, length and description are
// authenticated along with the entropy.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/api/crypto.h"
#include "platform/api/kernel.h"
#include "platform/base/text.h"
#include "platform/device/device.h"

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr char kMagic[4] = {'P', 'D', 'B', '1'};
// The fixed prefix is 4 + 12 + 4 = 20 bytes, so the smallest valid blob, with no description and
// no data, is 20 + 16 = 36 bytes.
constexpr std::size_t kHeaderBytes = sizeof(kMagic) + kNonceBytes + 4;

using Key = std::array<unsigned char, kKeyBytes>;

// read() may return fewer bytes than asked, hence the loop. End of file counts as failure, so a
// key file shorter than 32 bytes never yields a key.
bool read_whole(int fd, unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, out + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// The device's key; made once, and by one process when several start at the same time.
std::optional<Key> device_key() {
  auto device = platform::current_device();
  if (!device) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(device->run_dir(), ec);
  ::chmod(device->run_dir().c_str(), 0700);
  const auto path = device->run_dir() / "protect.key";
  Key key{};
  // Each round opens the key file or, when it is missing, tries to make it. A file that gives too
  // few bytes is tried again after 1 ms; an open error other than ENOENT ends the search at once.
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      const bool ok = read_whole(fd, key.data(), key.size());
      ::close(fd);
      if (ok) return key;
      // Another process is writing it: it appears whole under its name (see below).
    } else if (errno == ENOENT) {
      if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return std::nullopt;
      // The process id in the name keeps two starting processes from writing into the same
      // temporary file.
      const auto temporary = path.string() + "." + std::to_string(::getpid());
      int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (out < 0) return std::nullopt;
      // The bytes are flushed before link() gives them the final name, so protect.key never names
      // a half-written key. A short write counts as a failure.
      const bool written = ::write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(out) == 0;
      ::close(out);
      // link() fails when another process put its key in place first: that one is used.
      if (written && ::link(temporary.c_str(), path.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return key;
      }
      ::unlink(temporary.c_str());
      if (!written) return std::nullopt;
      // The next round opens the path again, and read_whole replaces the random bytes generated
      // here with the stored key.
      continue;
    } else {
      return std::nullopt;
    }
    ::usleep(1000);
  }
  return std::nullopt;
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// A null output pointer makes EVP_CipherUpdate take the bytes as authenticated data instead of
// text. It follows the direction chosen at init, so sealing and opening share this helper. Zero
// bytes succeed without a call, so empty entropy equals no entropy.
bool add_aad(EVP_CIPHER_CTX* c, const unsigned char* data, std::size_t n) {
  int len = 0;
  return n == 0 || EVP_CipherUpdate(c, nullptr, &len, data, static_cast<int>(n)) == 1;
}

// Copies the result into a LocalAlloc block that the caller releases with LocalFree. An empty
// result still gets a one-byte block, so pbData is non-null while cbData is 0. On failure `out` is
// left untouched.
BOOL hand_out(const std::vector<unsigned char>& bytes, DATA_BLOB* out) {
  auto* block = static_cast<BYTE*>(LocalAlloc(0, bytes.empty() ? 1 : bytes.size()));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  out->cbData = static_cast<DWORD>(bytes.size());
  out->pbData = block;
  return TRUE;
}

}  // namespace

BOOL CryptProtectData(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, PVOID, PVOID, DWORD, DATA_BLOB* out) {
  // Null data is accepted when its length is 0. The cap of 0x10000000 (268435456) bytes keeps the
  // length within the int that OpenSSL takes.
  if (!in || !out || (in->cbData && !in->pbData) || in->cbData > 0x10000000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto key = device_key();
  if (!key) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const std::u16string text = description ? std::u16string(description) : std::u16string();
  // With the description "pw" and 32 bytes of data this is 20 + 4 + 32 + 16 = 72 bytes: the sealed
  // data starts at 24 and the tag at 56.
  std::vector<unsigned char> blob(kHeaderBytes + text.size() * 2 + in->cbData + kTagBytes);
  std::memcpy(blob.data(), kMagic, sizeof(kMagic));
  unsigned char* nonce = blob.data() + sizeof(kMagic);
  // The key is long-lived, so each seal needs a fresh nonce: repeating one under the same key
  // breaks GCM's secrecy and its authentication.
  if (RAND_bytes(nonce, kNonceBytes) != 1) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  const auto units = static_cast<std::uint32_t>(text.size());
  // Shifting fixes the byte order whatever the host's: 2 units are stored as 02 00 00 00.
  for (int i = 0; i < 4; ++i) blob[sizeof(kMagic) + kNonceBytes + i] = static_cast<unsigned char>(units >> (8 * i));
  for (std::size_t i = 0; i < text.size(); ++i) {
    blob[kHeaderBytes + 2 * i] = static_cast<unsigned char>(text[i]);
    blob[kHeaderBytes + 2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
  }
  const std::size_t sealed_at = kHeaderBytes + text.size() * 2;
  Cipher c(EVP_CIPHER_CTX_new());
  int len = 0;
  // The order is GCM's: key and nonce, then authenticated data, then text, and the tag only after
  // the final call. The entropy is authenticated but not stored, so the caller must supply the
  // same bytes to open the blob.
  bool ok = c && EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
            add_aad(c.get(), blob.data(), sealed_at) &&
            (!entropy || add_aad(c.get(), entropy->pbData, entropy->cbData)) &&
            (in->cbData == 0 ||
             EVP_EncryptUpdate(c.get(), blob.data() + sealed_at, &len, in->pbData, static_cast<int>(in->cbData)) == 1) &&
            EVP_EncryptFinal_ex(c.get(), blob.data() + sealed_at + in->cbData, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, blob.data() + sealed_at + in->cbData) == 1;
  if (!ok) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return hand_out(blob, out);
}

BOOL CryptUnprotectData(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, PVOID, PVOID, DWORD, DATA_BLOB* out) {
  if (!in || !out || (in->cbData && !in->pbData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const unsigned char* blob = in->pbData;
  const std::size_t size = in->cbData;
  // The size is tested first, so the magic and the header fields read below lie inside the input.
  if (size < kHeaderBytes + kTagBytes || std::memcmp(blob, kMagic, sizeof(kMagic)) != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  std::uint32_t units = 0;
  for (int i = 0; i < 4; ++i) units |= static_cast<std::uint32_t>(blob[sizeof(kMagic) + kNonceBytes + i]) << (8 * i);
  // Dividing the room left avoids multiplying an unchecked count. A 72-byte blob allows (72 - 36)
  // / 2 = 18 units; more would make the subtraction for `sealed` wrap.
  if (units > (size - kHeaderBytes - kTagBytes) / 2) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  const std::size_t sealed_at = kHeaderBytes + std::size_t{units} * 2;
  const std::size_t sealed = size - sealed_at - kTagBytes;
  auto key = device_key();
  if (!key) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::vector<unsigned char> clear(sealed);
  unsigned char tag[kTagBytes];
  // OpenSSL takes the tag through a non-const pointer, so it gets a copy rather than the caller's
  // blob.
  std::memcpy(tag, blob + sealed_at + sealed, kTagBytes);
  Cipher c(EVP_CIPHER_CTX_new());
  int len = 0;
  // The authenticated data must be fed in the same order as when sealing. The final call compares
  // the tag, so it has to be set before; until then `clear` holds unverified bytes.
  const bool ok = c && EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key->data(), blob + sizeof(kMagic)) == 1 &&
                  add_aad(c.get(), blob, sealed_at) && (!entropy || add_aad(c.get(), entropy->pbData, entropy->cbData)) &&
                  (sealed == 0 ||
                   EVP_DecryptUpdate(c.get(), clear.data(), &len, blob + sealed_at, static_cast<int>(sealed)) == 1) &&
                  EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1 &&
                  EVP_DecryptFinal_ex(c.get(), clear.data() + sealed, &len) == 1;
  if (!ok) {
    // Bytes that failed the tag check are wiped and never reach `out`. A wrong key, wrong entropy
    // and a changed blob all give this same error.
    OPENSSL_cleanse(clear.data(), clear.size());
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (!hand_out(clear, out)) return FALSE;
  OPENSSL_cleanse(clear.data(), clear.size());
  if (description) {
    *description = nullptr;
    // An empty description and a missing one are both sealed as length 0, and both come back as
    // null.
    if (units) {
      // The extra unit is for the terminator, which the blob does not store.
      auto* text = static_cast<WCHAR*>(LocalAlloc(0, (std::size_t{units} + 1) * sizeof(WCHAR)));
      if (text) {
        for (std::uint32_t i = 0; i < units; ++i)
          text[i] = static_cast<WCHAR>(blob[kHeaderBytes + 2 * i] | (blob[kHeaderBytes + 2 * i + 1] << 8));
        text[units] = 0;
      }
      *description = text;
    }
  }
  return TRUE;
}
