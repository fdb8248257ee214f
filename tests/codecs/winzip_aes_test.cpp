// The WinZip AES decrypting stream on its own: the 0x9901 field, the verifier, reads and
// seeks in any order (the code still covers every byte once), and the ways the stored
// bytes can fail the code. Items come from 7-Zip at test time, stored (-mm=Copy) so that
// the plain bytes are the file's.
#include "codecs/winzip_aes.h"

#include <gtest/gtest.h>

#include <random>

#include "archive/errors.h"
#include "codec_test_support.h"

namespace qelvo::codecs::test {
namespace {

TEST(WinZipAesField, Parse) {
  struct TCase {
    std::string data;
    bool valid;
    uint16_t version;
    uint8_t strength;
    uint16_t method;
  } cases[] = {
      {std::string("\x02\x00"
                   "AE\x03\x08\x00",
                   7),
       true, 2, 3, 8},
      {std::string("\x01\x00"
                   "AE\x01\x0c\x00",
                   7),
       true, 1, 1, 12},
      {std::string("\x01\x00"
                   "AE\x02\x00\x00"
                   "x",
                   8),
       true, 1, 2, 0},  // longer: the first 7 bytes count
      {std::string("\x03\x00"
                   "AE\x03\x08\x00",
                   7),
       false, 0, 0, 0},  // unknown vendor version
      {std::string("\x02\x00"
                   "AX\x03\x08\x00",
                   7),
       false, 0, 0, 0},  // another vendor
      {std::string("\x02\x00"
                   "AE\x00\x08\x00",
                   7),
       false, 0, 0, 0},  // strength 0
      {std::string("\x02\x00"
                   "AE\x04\x08\x00",
                   7),
       false, 0, 0, 0},  // strength 4
      {std::string("\x02\x00"
                   "AE\x03\x08",
                   6),
       false, 0, 0, 0},  // short
  };
  for (const TCase& c : cases) {
    TWinZipAesField field;
    ASSERT_EQ(ParseWinZipAesField(c.data, field), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(field.VendorVersion, c.version);
    EXPECT_EQ(field.Strength, c.strength);
    EXPECT_EQ(field.Method, c.method);
    EXPECT_EQ(field.ChecksCrc(), c.version == 1);
  }
}

class AesStream : public ::testing::Test {
 protected:
  TempFolder tmp;
  Bytes plain = RandomBytes(100003, 7);  // not a whole number of blocks
  TWinZipAesField field;

  // The stored bytes of the item 7zz writes for plain with the given key size.
  Bytes Item(const char* strength) {
    if (!HaveTool("7zz")) return {};
    WriteFile(tmp.File("src/item"), plain);
    std::remove(tmp.File("item.zip").c_str());
    if (ShellStatus(std::string("7zz a -bd -bso0 -bse0 -tzip -mm=Copy -ppw -mem=") + strength + " ../item.zip item",
                    tmp.File("src")) != 0)
      return {};
    const std::vector<TListedEntry> entries = ReadZipEntries(ReadFile(tmp.File("item.zip")));
    if (entries.size() != 1) return {};
    field.VendorVersion = 2;
    field.Strength = static_cast<uint8_t>(strength[3] == '1' && strength[4] == '2' ? 1 : strength[3] == '1' ? 2 : 3);
    field.Method = 0;
    return entries[0].Data;
  }
};

TEST_F(AesStream, WrongPasswordPutsTheBytesBack) {
  const Bytes stored = Item("AES256");
  if (stored.empty()) GTEST_SKIP() << "7zz is not installed";
  rtl::TMemoryStream inner;
  Load(inner, stored);
  TArcAesDecryptStream wrong(&inner, static_cast<int64_t>(stored.size()), field, "wp");
  EXPECT_FALSE(wrong.IsValid());
  EXPECT_EQ(inner.Position(), 0);
  TArcAesDecryptStream right(&inner, static_cast<int64_t>(stored.size()), field, "pw");
  ASSERT_TRUE(right.IsValid());
  EXPECT_EQ(right.Size(), static_cast<int64_t>(plain.size()));
  Bytes read(plain.size(), '\0');
  right.ReadBuffer(read.data(), static_cast<int64_t>(read.size()));
  EXPECT_TRUE(read == plain);
  EXPECT_EQ(right.Read(read.data(), 1), 0);
  EXPECT_NO_THROW(right.Authenticate());
}

// Reads at random places, backwards and forwards, as a decoder that seeks (WavPack)
// does: every read is the plain text there, and the code still matches, having taken
// skipped bytes once and re-read bytes not again.
TEST_F(AesStream, SeeksFollowTheCounter) {
  for (const char* strength : {"AES128", "AES192", "AES256"}) {
    SCOPED_TRACE(strength);
    const Bytes stored = Item(strength);
    if (stored.empty()) GTEST_SKIP() << "7zz is not installed";
    rtl::TMemoryStream inner;
    Load(inner, stored);
    TArcAesDecryptStream aes(&inner, static_cast<int64_t>(stored.size()), field, "pw");
    ASSERT_TRUE(aes.IsValid());
    std::mt19937 random(5);
    for (int i = 0; i < 200; ++i) {
      const int64_t at = static_cast<int64_t>(random() % (plain.size() + 10));
      const int64_t count = static_cast<int64_t>(random() % 5000);
      EXPECT_EQ(aes.Seek(at, rtl::soBeginning), std::min<int64_t>(at, static_cast<int64_t>(plain.size())));
      Bytes piece(static_cast<size_t>(count), '\0');
      piece.resize(static_cast<size_t>(aes.Read(piece.data(), count)));
      ASSERT_EQ(piece, plain.substr(std::min(static_cast<size_t>(at), plain.size()), piece.size())) << at;
    }
    EXPECT_NO_THROW(aes.Authenticate());
  }
}

TEST_F(AesStream, StoredBytesThatFailTheCode) {
  const Bytes stored = Item("AES128");
  if (stored.empty()) GTEST_SKIP() << "7zz is not installed";
  struct TCase {
    const char* what;
    Bytes bytes;
    int64_t declared;
    const char* cause;
  } cases[] = {
      {"a data byte changed", Bytes(stored).replace(5000, 1, 1, static_cast<char>(stored[5000] ^ 1)),
       static_cast<int64_t>(stored.size()), "authentication code mismatch"},
      {"the code changed",
       Bytes(stored).replace(stored.size() - 4, 1, 1, static_cast<char>(stored[stored.size() - 4] ^ 1)),
       static_cast<int64_t>(stored.size()), "authentication code mismatch"},
      {"the source ends early", stored.substr(0, stored.size() - 5), static_cast<int64_t>(stored.size()),
       "ends before its declared size"},
      {"too short for salt, verifier and code", stored.substr(0, 8 + 2 + 9), 8 + 2 + 9, "too short"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    rtl::TMemoryStream inner;
    Load(inner, c.bytes);
    TArcAesDecryptStream aes(&inner, c.declared, field, "pw");
    try {
      ASSERT_TRUE(aes.IsValid());
      Bytes sink(1 << 16, '\0');
      while (aes.Read(sink.data(), static_cast<int64_t>(sink.size())) > 0) {
      }
      aes.Authenticate();
      ADD_FAILURE() << "accepted";
    } catch (const archive::EArcZipCorruptedData& e) {
      EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qelvo::codecs::test
