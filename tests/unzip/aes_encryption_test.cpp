// WinZip AES items (method 99) through the unzip component: archives written by 7-Zip
// and libarchive at test time, the password flow shared with traditional encryption, and
// damaged items that must fail with their own reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "archive/errors.h"
#include "rtl/byte_order.h"
#include "tests/unzip/test_support.h"
#include "unzip/unzipper.h"

namespace qelvo::unzip::test {
namespace {

using namespace archive;

// Where an item's parts lie in an archive without zip64 records.
struct TItemPlace {
  size_t Local = 0;    // local header
  size_t Data = 0;     // first stored byte (the salt)
  size_t Central = 0;  // central header
  uint32_t CompressedSize = 0;
};

TItemPlace Locate(const std::string& zip, const std::string& name) {
  TItemPlace place;
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 1)) {
    if (at + 46 > zip.size()) break;
    const uint16_t nameSize = static_cast<uint16_t>(rtl::GetLe32(zip, at + 28));
    if (zip.compare(at + 46, nameSize, name) != 0 || nameSize != name.size()) continue;
    place.Central = at;
    place.CompressedSize = rtl::GetLe32(zip, at + 20);
    place.Local = rtl::GetLe32(zip, at + 42);
    const auto local = static_cast<size_t>(place.Local);
    place.Data = local + 30 + (rtl::GetLe32(zip, local + 26) & 0xFFFF) + (rtl::GetLe32(zip, local + 28) & 0xFFFF);
    return place;
  }
  ADD_FAILURE() << name << " is not in the archive";
  return place;
}

void PutLe32At(std::string& bytes, size_t at, uint32_t value) {
  rtl::PutLe32(reinterpret_cast<uint8_t*>(bytes.data() + at), value);
}

class AesEncryptionTest : public ::testing::Test {
 protected:
  TempFolder tmp;
  fs::path out = tmp / "out";
  fs::path src = tmp / "src";
  std::vector<TItemFailure> failures;
  int requests = 0;

  void SetUp() override {
    WriteFile(src / "text.txt", TextBytes(150000, 31));
    WriteFile(src / "sub/random.bin", RandomBytes(70001, 32));
    WriteFile(src / "two.txt", "hi");  // shorter than a block: AE-2 even from WinZip
    WriteFile(src / "empty.txt", "");
  }

  // The installer's sequence; replies answer the password requests in turn (the last
  // one repeated).
  void Extract(const std::string& zipFile, const std::string& password, std::vector<std::string> replies = {},
               int retries = -1) {
    fs::remove_all(out);
    fs::create_directories(out);
    failures.clear();
    TPasswordAnswers answers{std::move(replies), false, retries};
    ExtractWithPassword(zipFile, Win(out), password, answers, failures);
    requests = answers.Requests;
  }

  void ExpectSourceExtracted() {
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    for (const char* name : {"text.txt", "sub/random.bin", "two.txt", "empty.txt"}) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(fs::exists(out / name));
      EXPECT_TRUE(ReadFile(out / name) == ReadFile(src / name));
    }
  }

  // The archive a writer makes of src; empty when the writer failed.
  std::string Write(const std::string& name, const std::string& command) {
    const fs::path zip = tmp / name;
    fs::remove(zip);
    if (ShellStatus(command + " " + ShellQuote(zip.string()) + " text.txt sub two.txt empty.txt", src) != 0) {
      ADD_FAILURE() << command << " failed";
      return "";
    }
    return ReadFile(zip);
  }
};

// Every method 7-Zip puts behind each key size, and libarchive's AE-1 items with data
// descriptors (its tiny items are AE-2, its empty ones not encrypted), with and without
// zip64 fields.
TEST_F(AesEncryptionTest, ArchivesOfOtherWritersExtractByteIdentical) {
  if (!HaveTool("7zz") || !HaveTool("bsdtar")) GTEST_SKIP() << "7zz or bsdtar is not installed";
  std::vector<std::pair<std::string, std::string>> writers;
  for (const char* method : {"Copy", "Deflate", "Deflate64", "BZip2", "LZMA", "PPMd", "XZ"})
    for (const char* aes : {"AES128", "AES192", "AES256"})
      writers.emplace_back(std::string(method) + "-" + aes,
                           std::string("7zz a -bd -bso0 -bse0 -tzip -ps3cret -mem=") + aes + " -mm=" + method);
  for (const char* aes : {"aes128", "aes256"}) {
    writers.emplace_back(std::string("bsdtar-") + aes,
                         std::string("bsdtar --passphrase s3cret --options zip:encryption=") + aes + " -a -cf");
    writers.emplace_back(
        std::string("bsdtar-zip64-") + aes,
        std::string("bsdtar --passphrase s3cret --options zip:zip64,zip:encryption=") + aes + " -a -cf");
  }
  for (const auto& [name, command] : writers) {
    SCOPED_TRACE(name);
    if (Write(name + ".zip", command).empty()) continue;
    Extract(Win(tmp / (name + ".zip")), "s3cret");
    ExpectSourceExtracted();
  }
}

// The password flow of traditional encryption: the component's password, the request
// event, the retry count and a cancelled request.
TEST_F(AesEncryptionTest, PasswordFlow) {
  if (!HaveTool("7zz")) GTEST_SKIP() << "7zz is not installed";
  if (Write("aes.zip", "7zz a -bd -bso0 -bse0 -tzip -ps3cret -mem=AES256").empty()) return;
  const std::string zipFile = Win(tmp / "aes.zip");
  struct TCase {
    const char* what;
    std::string password;
    std::vector<std::string> replies;
    int retries;
    int requests;
    int32_t code;  // of every item; 0: extracted
  } cases[] = {
      {"right password, nobody asked", "s3cret", {}, -1, 0, 0},
      {"no password, no handler", "", {}, -1, 0, kArcZipInvalidPassword},
      {"asked for a missing password", "", {"s3cret"}, -1, 1, 0},
      {"wrong, then the right one", "bad", {"s3cret"}, -1, 1, 0},
      {"wrong, retried three times by default", "bad", {"worse"}, -1, 4 * 3, kArcZipInvalidPassword},
      {"wrong, one retry", "bad", {"worse"}, 1, 4 * 1, kArcZipInvalidPassword},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Extract(zipFile, c.password, c.replies, c.retries);
    EXPECT_EQ(requests, c.requests);
    if (c.code == 0) {
      ExpectSourceExtracted();
      continue;
    }
    ASSERT_EQ(failures.size(), 4u) << ::testing::PrintToString(failures);
    for (const TItemFailure& f : failures) EXPECT_EQ(f.ErrorCode, c.code) << f.Name;
    EXPECT_FALSE(fs::exists(out / "text.txt"));
  }

  // A cancelled request aborts the item; the cleared password makes the next ones ask.
  Extract(zipFile, "bad", {""});
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures[0].ErrorCode, kArcUserAbort);
}

// Damage to one item of a 7-Zip archive (AES-256 over deflate, AE-2): each fails that
// item alone, with its reason, and leaves no file; the other items extract.
TEST_F(AesEncryptionTest, DamagedItemsFailWithTheirReason) {
  if (!HaveTool("7zz")) GTEST_SKIP() << "7zz is not installed";
  const std::string good = Write("good.zip", "7zz a -bd -bso0 -bse0 -tzip -ps3cret -mem=AES256 -mm=Deflate");
  if (good.empty()) return;
  constexpr size_t kSalt = 16;
  // Shortened with its sizes, as a repair tool leaves it: later offsets move too.
  auto cutShort = [](std::string& z, const TItemPlace& p, uint32_t cut) {
    PutLe32At(z, p.Local + 18, p.CompressedSize - cut);
    PutLe32At(z, p.Central + 20, p.CompressedSize - cut);
    z.erase(p.Data + p.CompressedSize - cut, cut);
    const size_t end = z.rfind("PK\x05\x06");
    const uint32_t directory = rtl::GetLe32(z, end + 16) - cut;
    PutLe32At(z, end + 16, directory);
    for (size_t at = directory; at < end; at = z.find("PK\x01\x02", at + 1))
      if (rtl::GetLe32(z, at + 42) > p.Local) PutLe32At(z, at + 42, rtl::GetLe32(z, at + 42) - cut);
  };
  struct TCase {
    const char* what;
    const char* item;
    std::function<void(std::string&, const TItemPlace&)> damage;
    const char* password;
    int32_t code;
  } cases[] = {
      {"wrong password", "text.txt", [](std::string&, const TItemPlace&) {}, "s3cret!", kArcZipInvalidPassword},
      {"damaged verifier", "text.txt", [](std::string& z, const TItemPlace& p) { z[p.Data + kSalt] ^= 0x01; }, "s3cret",
       kArcZipInvalidPassword},
      {"damaged authentication code", "text.txt",
       [](std::string& z, const TItemPlace& p) { z[p.Data + p.CompressedSize - 1] ^= 0x80; }, "s3cret",
       kArcZipCorruptedData},
      // The decoder would stumble first; the code names the cause.
      {"damaged deflate data", "text.txt",
       [](std::string& z, const TItemPlace& p) { z[p.Data + kSalt + 2 + p.CompressedSize / 3] ^= 0x10; }, "s3cret",
       kArcZipCorruptedData},
      // Random bytes deflate to stored blocks, and AE-2 has no CRC: only the code sees it.
      {"damaged stored-block data", "sub/random.bin",
       [](std::string& z, const TItemPlace& p) { z[p.Data + kSalt + 2 + 30000] ^= 0x10; }, "s3cret",
       kArcZipCorruptedData},
      {"data cut short", "text.txt", [&](std::string& z, const TItemPlace& p) { cutShort(z, p, 50); }, "s3cret",
       kArcZipCorruptedData},
      {"shorter than its encryption fields", "text.txt",
       [&](std::string& z, const TItemPlace& p) { cutShort(z, p, p.CompressedSize - 20); }, "s3cret",
       kArcZipCorruptedData},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = good;
    c.damage(zip, Locate(good, c.item));
    WriteFile(tmp / "damaged.zip", zip);
    Extract(Win(tmp / "damaged.zip"), c.password);
    // A wrong password fails every item; damage, only the damaged one.
    const bool everyItem = c.password != std::string("s3cret");
    ASSERT_EQ(failures.size(), everyItem ? 4u : 1u) << ::testing::PrintToString(failures);
    for (const TItemFailure& f : failures) EXPECT_EQ(f, (TItemFailure{f.Name, ptExtract, ecArchive, c.code}));
    EXPECT_TRUE(std::any_of(failures.begin(), failures.end(), [&](const TItemFailure& f) { return f.Name == c.item; }));
    EXPECT_FALSE(fs::exists(out / c.item));
    if (!everyItem) {
      EXPECT_EQ(ReadFile(out / "two.txt"), "hi");
    }
  }
}

// AE-1 items keep their CRC check beside the code; AE-2 items store no CRC, so whatever
// the field holds is not compared.
TEST_F(AesEncryptionTest, CrcIsCheckedOnlyForAe1) {
  if (!HaveTool("7zz") || !HaveTool("bsdtar")) GTEST_SKIP() << "7zz or bsdtar is not installed";
  const std::string ae1 = Write("ae1.zip", "bsdtar --passphrase s3cret --options zip:encryption=aes256 -a -cf");
  const std::string ae2 = Write("ae2.zip", "7zz a -bd -bso0 -bse0 -tzip -ps3cret -mem=AES256");
  if (ae1.empty() || ae2.empty()) return;
  struct TCase {
    const char* what;
    std::string zip;
    int32_t code;
  } cases[] = {{"AE-1 with a wrong CRC", ae1, kArcZipBadCRC}, {"AE-2 with any CRC", ae2, 0}};
  for (TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TItemPlace text = Locate(c.zip, "text.txt");
    PutLe32At(c.zip, text.Central + 16, rtl::GetLe32(c.zip, text.Central + 16) ^ 0x1234);
    WriteFile(tmp / "crc.zip", c.zip);
    Extract(Win(tmp / "crc.zip"), "s3cret");
    if (c.code == 0) {
      ExpectSourceExtracted();
    } else {
      ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
      EXPECT_EQ(failures[0], (TItemFailure{"text.txt", ptExtract, ecArchive, c.code}));
      EXPECT_FALSE(fs::exists(out / "text.txt"));
    }
  }
}

}  // namespace
}  // namespace qelvo::unzip::test
