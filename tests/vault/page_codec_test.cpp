/*
 * Tests PageCodec, which encrypts database pages and journal images with a key and a salt. It
 * checks that pages round-trip, that page one carries the salt in its first 16 bytes on disk, and
 * that decryption fails with a different page number, key or salt while leaving the output buffer
 * untouched. Journal images are also tied to their byte offset.
 */
#include "vault/page_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qs::vault {
namespace {

PageKey key_of(std::uint8_t b) {
  PageKey k;
  k.fill(b);
  return k;
}

PageSalt salt_of(std::uint8_t b) {
  PageSalt s;
  s.fill(b);
  return s;
}

std::vector<std::uint8_t> sample_page(bool first) {
  std::vector<std::uint8_t> page(kPageSize);
  // i * 7 + 3, truncated to a byte, gives a varying pattern, so a misplaced or partly copied byte
  // is caught.
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // Page one starts with the SQLite header, which the codec replaces with the salt on disk.
  if (first) std::memcpy(page.data(), kSqliteHeader, 16);
  return page;
}

TEST(PageCodec, RoundTripsPagesAndKeepsTheSaltInPageOne) {
  PageCodec codec(key_of(1), salt_of(9));
  for (std::uint32_t pgno : {1u, 2u, 77u}) {
    auto plain = sample_page(pgno == 1);
    std::vector<std::uint8_t> disk(kPageSize), back(kPageSize);
    ASSERT_TRUE(codec.encrypt_page(pgno, plain.data(), disk.data()));
    if (pgno == 1) {
      EXPECT_EQ(std::memcmp(disk.data(), salt_of(9).data(), 16), 0);
    }
    ASSERT_TRUE(codec.decrypt_page(pgno, disk.data(), back.data()));
    // Only the first kUsableSize bytes are compared; the rest of the page is not expected to
    // round-trip.
    EXPECT_EQ(std::memcmp(back.data(), plain.data(), kUsableSize), 0) << "page " << pgno;
  }
}

TEST(PageCodec, RefusesAPageMovedToAnotherNumberOrKey) {
  PageCodec codec(key_of(1), salt_of(9));
  PageCodec other_key(key_of(2), salt_of(9));
  PageCodec other_salt(key_of(1), salt_of(8));
  auto plain = sample_page(false);
  std::vector<std::uint8_t> disk(kPageSize), out(kPageSize, 0xee);
  ASSERT_TRUE(codec.encrypt_page(5, plain.data(), disk.data()));
  // Decrypting under a page number other than the one used to encrypt must fail.
  EXPECT_FALSE(codec.decrypt_page(6, disk.data(), out.data()));
  EXPECT_FALSE(other_key.decrypt_page(5, disk.data(), out.data()));
  EXPECT_FALSE(other_salt.decrypt_page(5, disk.data(), out.data()));
  // Nothing reached the output buffer.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xee; }));
}

TEST(PageCodec, JournalImagesAreBoundToTheirOffset) {
  PageCodec codec(key_of(3), salt_of(4));
  auto plain = sample_page(true);
  std::vector<std::uint8_t> disk(kPageSize), back(kPageSize);
  ASSERT_TRUE(codec.encrypt_journal_image(4100, plain.data(), disk.data()));
  EXPECT_NE(std::memcmp(disk.data(), plain.data(), 16), 0);  // even the header is encrypted
  // The same image read back at a different offset must be refused.
  EXPECT_FALSE(codec.decrypt_journal_image(8204, disk.data(), back.data()));
  ASSERT_TRUE(codec.decrypt_journal_image(4100, disk.data(), back.data()));
  EXPECT_EQ(std::memcmp(back.data(), plain.data(), kUsableSize), 0);
}

}  // namespace
}  // namespace qs::vault
