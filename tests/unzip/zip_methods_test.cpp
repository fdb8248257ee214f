// The ZIP method table: names for listings and the refusal of methods without a decoder,
// always under the method field's own 16-bit number.
#include <gtest/gtest.h>

#include "archive/errors.h"
#include "tests/unzip/library_items.h"
#include "tests/unzip/test_support.h"
#include "unzip/unzipper.h"
#include "unzip/zip_methods.h"

namespace qelvo::unzip::test {
namespace {

using namespace archive;

TEST(ZipMethods, NamesComeFromTheTableAndUnknownNumbersStayThemselves) {
  const struct {
    uint16_t method;
    const char* name;
    bool supported;
  } cases[] = {{0, "Stored", true},     {8, "Deflated", true},   {9, "Deflate64", true},   {12, "BZip2", true},
               {99, "AES", false},      {7, "Tokenized", false}, {13, "Unk:013", false},   {0x88, "Unk:136", false},
               {200, "Unk:200", false}, {256, "Unk:256", false}, {0x108, "Unk:264", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ZipMethodName(c.method), c.name) << c.method;
    const TArcZipMethod* row = FindZipMethod(c.method);
    EXPECT_EQ(row != nullptr && row->Supported(), c.supported) << c.method;
  }
  EXPECT_EQ(UnsupportedMethodText(256), "unsupported compression method 256");
  EXPECT_EQ(UnsupportedMethodText(99), "unsupported compression method 99 (aes)");
}

// A method field whose low bits name a supported method (256 = 0x100 over Stored, 136 =
// 0x88 over Deflated, 200 over 72) is refused as the unknown method it is: no file, code 2.
TEST_F(TExtractTest, MethodFieldsOutsideTheTableAreRefusedUnderTheirOwnNumber) {
  std::vector<TZipEntry> entries;
  for (uint16_t field : {256, 136, 200}) {
    TZipEntry e = field == 136 ? DeflatedEntry("m" + std::to_string(field), TextBytes(3000))
                               : StoredEntry("m" + std::to_string(field), TextBytes(3000));
    e.Method = field;
    entries.push_back(e);
  }
  entries.push_back(StoredEntry("ok", "ok"));
  const std::string zip = Make("methods.zip", BuildZip(entries));
  ExtractAsInstaller(zip, Win(out), &failures);
  EXPECT_EQ(failures, (std::vector<TItemFailure>{{"m256", ptExtract, ecArchive, kArcZipInvalidMethod},
                                                 {"m136", ptExtract, ecArchive, kArcZipInvalidMethod},
                                                 {"m200", ptExtract, ecArchive, kArcZipInvalidMethod}}));
  EXPECT_FALSE(fs::exists(out / "m256"));
  EXPECT_FALSE(fs::exists(out / "m136"));
  EXPECT_FALSE(fs::exists(out / "m200"));
  EXPECT_EQ(ReadFile(out / "ok"), "ok");
}

// Methods 95 (xz, as 7-Zip writes it) and 93 (a zstd frame; Debian's 7-Zip writes none,
// so the frame comes from zstd): extracted, and a changed byte fails the item's check.
TEST_F(TExtractTest, XzAndZstdItems) {
  if (!HaveTool("7zz") || !HaveTool("zstd")) GTEST_SKIP() << "7zz or zstd is not installed";
  const std::string plain = TextBytes(150000, 3) + RandomBytes(40000, 4);
  const TZipEntry xz = SevenZipEntry(tmp, "x.txt", plain, "-mm=xz");
  ASSERT_EQ(xz.Method, 95);
  WriteFile(tmp / "z.txt", plain);
  ASSERT_EQ(ShellStatus("zstd -q -19 -c z.txt > z.zst", tmp.Native()), 0);
  TZipEntry zstd = StoredEntry("z.txt", plain);
  zstd.Method = 93;
  zstd.Data = ReadFile(tmp / "z.zst");
  zstd.CompressedSize = static_cast<uint32_t>(zstd.Data.size());
  TZipEntry badXz = xz, badZstd = zstd;
  badXz.Name = "bad-x.txt", badZstd.Name = "bad-z.txt";
  badXz.Data[badXz.Data.size() / 2] ^= 0x21;
  badZstd.Data[badZstd.Data.size() / 2] ^= 0x21;
  ExtractAsInstaller(Make("xz-zstd.zip", BuildZip({xz, zstd, badXz, badZstd})), Win(out), &failures);
  EXPECT_TRUE(ReadFile(out / "x.txt") == plain);
  EXPECT_TRUE(ReadFile(out / "z.txt") == plain);
  EXPECT_EQ(failures, (std::vector<TItemFailure>{{"bad-x.txt", ptExtract, ecArchive, kArcZipBadCRC},
                                                 {"bad-z.txt", ptExtract, ecArchive, kArcZipBadCRC}}));
  EXPECT_FALSE(fs::exists(out / "bad-x.txt"));
  EXPECT_FALSE(fs::exists(out / "bad-z.txt"));
}

}  // namespace
}  // namespace qelvo::unzip::test
