/*
 * Seals and opens short texts on temporary devices, checking that changed blobs, missing entropy
 * and another device's key are refused. Each test makes its device first, because the calls find
 * their key through the current device. The two helpers copy each result into a C++ container and
 * free the LocalAlloc block, so blobs can outlive the device that sealed them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include <string>
#include <vector>

#include "platform/api/crypto.h"
#include "platform/api/kernel.h"
#include "platform/testing/temp_device.h"

namespace {

std::vector<BYTE> Protect(const std::string& text, DATA_BLOB* entropy = nullptr) {
  DATA_BLOB in{static_cast<DWORD>(text.size()), reinterpret_cast<BYTE*>(const_cast<char*>(text.data()))};
  DATA_BLOB out{};
  EXPECT_TRUE(CryptProtectData(&in, u"pw", entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return blob;
}

// The clear text, or nothing with the last error.
std::optional<std::string> Unprotect(std::vector<BYTE> blob, DATA_BLOB* entropy = nullptr) {
  // The blob is taken by value because DATA_BLOB needs a non-const pointer.
  DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, entropy, nullptr, nullptr, 0, &out)) return std::nullopt;
  std::string text(reinterpret_cast<char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return text;
}

TEST(DataProtection, RoundTripAndEveryChangedByteFails) {
  platform::test::TempDevice device;
  const auto blob = Protect("5f4dcc3b5aa765d61d8327deb882cf99");
  EXPECT_EQ(Unprotect(blob), "5f4dcc3b5aa765d61d8327deb882cf99");
  EXPECT_EQ(Protect("").size() < blob.size(), true);
  EXPECT_EQ(Unprotect(Protect("")), "");
  // The clear text is nowhere in the blob, and two seals of one text differ.
  EXPECT_EQ(std::string(blob.begin(), blob.end()).find("5f4dcc3b"), std::string::npos);
  EXPECT_NE(blob, Protect("5f4dcc3b5aa765d61d8327deb882cf99"));
  // The flips reach every field. In the length, 2 becoming 3 still fits and is caught by the tag,
  // while 2 becoming 258 fails the size check; both report ERROR_INVALID_DATA.
  for (std::size_t i = 0; i < blob.size(); ++i) {
    auto changed = blob;
    changed[i] ^= 0x01;
    EXPECT_FALSE(Unprotect(changed)) << "byte " << i;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  }
  // Ten bytes are below the 36-byte minimum, so this is refused before the key is read.
  EXPECT_FALSE(Unprotect({blob.begin(), blob.begin() + 10}));
  // Entropy binds too.
  BYTE salt[] = {1, 2, 3};
  DATA_BLOB entropy{3, salt};
  const auto salted = Protect("x", &entropy);
  EXPECT_EQ(Unprotect(salted, &entropy), "x");
  EXPECT_FALSE(Unprotect(salted));
  // The key is the device's own file, readable by its owner only.
  struct stat st {};
  ASSERT_EQ(::stat((device.root() / "run" / "protect.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DataProtection, BlobOfAnotherDeviceFails) {
  std::vector<BYTE> blob;
  {
    // The inner scope ends the first device before the second one is made with a key of its own.
    platform::test::TempDevice first;
    blob = Protect("secret");
    ASSERT_EQ(Unprotect(blob), "secret");
  }
  platform::test::TempDevice second;
  EXPECT_FALSE(Unprotect(blob));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

}  // namespace
