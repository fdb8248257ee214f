// ZIP archives as other writers make them: data descriptors and zip64 fields in local
// headers, data put before an archive without shifting its offsets, split sets whose
// items run on across parts, names in two encodings, impossible DOS times. Each valid
// one extracts and tests clean; each damaged or unsupported one is named for what it is.
#include <gtest/gtest.h>

#include <cmath>

#include "archive/dos_time.h"
#include "archive/errors.h"
#include "archive/zip_archive.h"
#include "platform/file_system.h"
#include "rtl/stream.h"
#include "tests/support/zlib_deflate.h"
#include "tests/unzip/test_support.h"
#include "unzip/unzipper.h"

namespace qelvo::unzip::test {
namespace {

using namespace qelvo::archive;

const std::string kPlainA = "alpha\n";
const std::string kPlainB = TextBytes(5000, 7);

class ForeignZipTest : public TExtractTest {
 protected:
  // -t of every item: the failures.
  std::vector<TItemFailure> TestEveryItem(const std::string& zipFile) {
    std::vector<TItemFailure> seen;
    TArcUnZipper unzipper;
    unzipper.OnProcessItemFailure = [&seen](TArcBaseBrowser*, TArcArchiveItem* item, TArcProcessType type,
                                            TArcErrorClass cls, int32_t code) {
      seen.push_back({item->FileName(), type, cls, code});
    };
    unzipper.SetFileName(zipFile);
    unzipper.TestFiles("*.*");
    return seen;
  }
  // A shell command that writes tmp/name; false (with a failure) when it did not.
  bool Written(const std::string& command, const std::string& name) {
    const int status = ShellStatus(command, tmp.Native());
    EXPECT_EQ(status, 0) << command;
    return status == 0 && fs::exists(tmp / name);
  }
};

// Items whose local header leaves CRC and sizes to a data descriptor (bit 3) or a zip64
// field, as streaming writers (Python, Info-ZIP to a pipe, Java, Go) make them: -t
// compares what the local header carries and checks the descriptor against the central
// directory.
TEST_F(ForeignZipTest, DataDescriptorItemsTestClean) {
  WriteFile(tmp / "a.txt", kPlainA);
  WriteFile(tmp / "b.txt", kPlainB);
  // Python's zipfile writes descriptors to an unseekable file; with force_zip64 the local
  // header escapes its sizes to a zip64 field of zeros and the descriptor has 8-byte sizes.
  const std::string python =
      "import zipfile,io,sys\n"
      "class Pipe(io.RawIOBase):\n"
      "    def __init__(s): s.b=bytearray()\n"
      "    def writable(s): return True\n"
      "    def write(s,d): s.b+=d; return len(d)\n"
      "out=Pipe()\n"
      "with zipfile.ZipFile(out,'w',zipfile.ZIP_DEFLATED) as z:\n"
      "    for n in ('a.txt','b.txt'):\n"
      "        with z.open(n,'w',force_zip64=sys.argv[2]=='64') as f: f.write(open(n,'rb').read())\n"
      "open(sys.argv[1],'wb').write(out.b)\n";
  WriteFile(tmp / "stream.py", python);

  struct TCase {
    const char* what;
    std::string file;  // "" when the writer is missing
  };
  std::vector<TCase> cases;
  if (HaveTool("python3")) {
    if (Written("python3 stream.py py.zip 32", "py.zip")) cases.push_back({"python, descriptors", "py.zip"});
    if (Written("python3 stream.py py64.zip 64", "py64.zip"))
      cases.push_back({"python, zip64 descriptors", "py64.zip"});
  }
  if (HaveTool("zip")) {
    if (Written("zip -q - a.txt b.txt | cat > pipe.zip", "pipe.zip"))
      cases.push_back({"Info-ZIP to a pipe", "pipe.zip"});
    if (Written("zip -q -fz z64.zip a.txt b.txt", "z64.zip"))
      cases.push_back({"Info-ZIP zip64 local fields", "z64.zip"});
  }
  // By hand: a descriptor without its signature and with 8-byte sizes (some writers use
  // them for every item of a zip64 archive).
  TZipEntry bare = DeflatedEntry("b.txt", kPlainB);
  bare.Flags |= 0x08;
  bare.ZeroLocalSizes = true;
  std::string wide;
  AppendLe32(wide, *bare.Crc);
  AppendLe64(wide, *bare.CompressedSize);
  AppendLe64(wide, *bare.UncompressedSize);
  bare.Descriptor = wide;
  TZipEntry signed32 = StoredEntry("a.txt", kPlainA);
  signed32.Flags |= 0x08;
  signed32.ZeroLocalSizes = true;
  WriteFile(tmp / "hand.zip", BuildZip({signed32, bare}));
  cases.push_back({"hand-made, both descriptor forms", "hand.zip"});
  ASSERT_GE(cases.size(), 3u) << "python3 and Info-ZIP zip are test peers (scripts/packages)";

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TestEveryItem(Win(tmp / c.file)), std::vector<TItemFailure>{});
    const fs::path to = out / c.file;
    fs::create_directories(to);
    ExtractAsInstaller(Win(tmp / c.file), Win(to), &failures);
    EXPECT_EQ(failures, std::vector<TItemFailure>{});
    EXPECT_EQ(ReadFile(to / "a.txt"), kPlainA);
    EXPECT_EQ(ReadFile(to / "b.txt"), kPlainB);
  }
  // A writer that leaves the time to the central directory too; Python's zip64 stream.
  for (const char* file : {"Zip.none.datadescriptors.zip", "Zip.python.stream.zip64.zip"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(TestEveryItem(Win(fs::path(CorpusFolder()) / file)), std::vector<TItemFailure>{});
  }
}

// What the local header or the descriptor says against the central directory still counts.
TEST_F(ForeignZipTest, DescriptorsThatDisagreeFailTheItem) {
  auto described = [](const std::string& name) {
    TZipEntry e = StoredEntry(name, kPlainA);
    e.Flags |= 0x08;
    e.ZeroLocalSizes = true;
    return e;
  };
  TZipEntry wrongCrc = described("wrong-crc.txt");
  std::string d;
  AppendLe32(d, 0x08074B50);
  AppendLe32(d, *wrongCrc.Crc ^ 1);
  AppendLe32(d, *wrongCrc.CompressedSize);
  AppendLe32(d, *wrongCrc.UncompressedSize);
  wrongCrc.Descriptor = d;
  TZipEntry missing = described("missing.txt");
  missing.Descriptor = "";
  // Bit 3 allows a CRC of 0, not another one.
  TZipEntry localCrc = StoredEntry("local-crc.txt", kPlainA);
  localCrc.Flags |= 0x08;
  TZipEntry badLocalCrc = localCrc;
  badLocalCrc.Name = "bad-local-crc.txt";
  badLocalCrc.Crc = *badLocalCrc.Crc ^ 1;  // both headers; the central one rules the data
  // Without bit 3 zero sizes are not deferred: they are wrong.
  TZipEntry zeroWithoutBit = StoredEntry("zero-sizes.txt", kPlainA);
  zeroWithoutBit.ZeroLocalSizes = true;
  zeroWithoutBit.Descriptor = "";
  const std::string zip =
      Make("disagree.zip", BuildZip({wrongCrc, missing, StoredEntry("good.txt", "g"), zeroWithoutBit}));
  EXPECT_EQ(TestEveryItem(zip), (std::vector<TItemFailure>{{"wrong-crc.txt", ptExtract, ecArchive, 37},
                                                           {"missing.txt", ptExtract, ecArchive, 37},
                                                           {"zero-sizes.txt", ptExtract, ecArchive, 22}}));
  // The local CRC must equal the central one when it is not 0.
  std::string bytes = BuildZip({localCrc});
  bytes[14] ^= 1;
  EXPECT_EQ(TestEveryItem(Make("local-crc.zip", bytes)),
            (std::vector<TItemFailure>{{"local-crc.txt", ptExtract, ecArchive, 22}}));
}

// A stub or other data before an archive whose offsets count from the archive's own
// start (what `cat stub a.zip` gives): the directory is found where it ends, at the end
// record (or the zip64 record), and every offset moves by the stub's size.
TEST_F(ForeignZipTest, DataBeforeAnUnshiftedArchive) {
  const std::string stub = "#!/bin/sh\necho self-extracting\nexit 0\n" + std::string(200, '\0');
  const std::string elf = std::string(
                              "\x7f"
                              "ELF\x02\x01\x01",
                              7) +
                          std::string(500, '\x90');
  auto unshifted = [](const std::string& prefix) {
    TZipLayout l;
    l.Prefix = prefix;
    l.OffsetsFromArchiveStart = true;
    return l;
  };
  // Padding after each item's data, and so before the directory too.
  TZipEntry a = StoredEntry("a.txt", kPlainA), b = DeflatedEntry("b.txt", kPlainB);
  TZipEntry paddedA = a, paddedB = b;
  paddedA.Descriptor = std::string(16, '\0');
  paddedB.Descriptor = std::string(37, 'p');
  struct TCase {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"script stub", BuildZip({a, b}, unshifted(stub))},
      {"executable stub", BuildZip({a, b}, unshifted(elf))},
      {"zip64 records", BuildZip({a, b}, unshifted(stub).WithZip64())},
      {"padding between records and before the directory", BuildZip({paddedA, paddedB}, unshifted(stub))},
  };
  std::vector<TCase> all(std::begin(cases), std::end(cases));
  if (HaveTool("zip")) {
    WriteFile(tmp / "src/a.txt", kPlainA);
    WriteFile(tmp / "src/b.txt", kPlainB);
    WriteFile(tmp / "stub", stub);
    if (Written("cd src && zip -q -X ../plain.zip a.txt b.txt && cd .. && cat stub plain.zip > catted.zip",
                "catted.zip"))
      all.push_back({"Info-ZIP archive after a stub", ReadFile(tmp / "catted.zip")});
  }
  for (const TCase& c : all) {
    SCOPED_TRACE(c.what);
    const std::string zip = Make("stub.zip", c.bytes);
    EXPECT_EQ(TestEveryItem(zip), std::vector<TItemFailure>{});
    fs::remove_all(out);
    fs::create_directories(out);
    failures.clear();
    ExtractAsInstaller(zip, Win(out), &failures);
    EXPECT_EQ(failures, std::vector<TItemFailure>{});
    EXPECT_EQ(ReadFile(out / "a.txt"), kPlainA);
    EXPECT_EQ(ReadFile(out / "b.txt"), kPlainB);
  }
}

// The same from the corpus: `cat stub a.zip` of an Info-ZIP archive.
TEST_F(ForeignZipTest, CorpusArchiveAfterAStub) {
  const std::string zip = Win(fs::path(CorpusFolder()) / "Zip.infozip.stub-unshifted.zip");
  EXPECT_EQ(TestEveryItem(zip), std::vector<TItemFailure>{});
  ExtractAsInstaller(zip, Win(out), &failures);
  EXPECT_EQ(failures, std::vector<TItemFailure>{});
  EXPECT_EQ(ReadFile(out / "a.txt"), "alpha\n");
  EXPECT_EQ(ReadFile(out / "b.txt"), std::string(3000, 'b') + "\n");
}

// An archive refused at opening says what is wrong with it.
TEST_F(ForeignZipTest, RefusedArchivesSayWhy) {
  const std::vector<TZipEntry> two{StoredEntry("a.txt", kPlainA), StoredEntry("b.txt", "b")};
  const std::string good = BuildZip(two);
  const size_t eocd = good.size() - 22;
  auto withDirectoryOffset = [&](uint32_t offset) {
    std::string b = good, field;
    AppendLe32(field, offset);
    b.replace(eocd + 16, 4, field);
    return b;
  };
  const uint32_t directory =
      static_cast<uint32_t>(rtl::GetLe32(reinterpret_cast<const uint8_t*>(good.data()) + eocd + 16));
  std::string cutEntry = good;
  cutEntry[directory + 46 + 5] = 'X';  // the second central header's signature
  std::string zip64 = BuildZip(two, TZipLayout().WithZip64());
  {
    // The locator's offset of the zip64 record, far past the end.
    const size_t locator = zip64.size() - 22 - 20;
    zip64.replace(locator + 8, 8, std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8));
  }
  struct TCase {
    const char* what;
    std::string bytes;
    int32_t code;
    std::string words;
  } cases[] = {
      {"directory offset past the end", withDirectoryOffset(900000), kArcZipInvalid,
       "the central directory points past the end of the file"},
      {"directory offset inside the directory", withDirectoryOffset(directory + 10), kArcZipInvalid,
       "the central directory is not at offset " + std::to_string(directory + 10) + ", where the end record places it"},
      {"damaged second entry", cutEntry, kArcZipInvalid, "central directory entry 2 of 2 is damaged"},
      {"zip64 record past the end", zip64, kArcZipInvalid, "the zip64 end record points past the end of the file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string words;
    EXPECT_EQ(ZipOpeningFailure(c.bytes, words), c.code);
    EXPECT_EQ(words, c.words);
  }
}

// A split set written by hand from a single archive: the parts before `cut` go to
// set.z01, the rest and the directory (offsets now per part) to set.zip.
std::string WriteTwoPartSet(const fs::path& folder, const std::string& single, size_t cut) {
  const auto le32 = [&](size_t at) { return rtl::GetLe32(reinterpret_cast<const uint8_t*>(single.data()) + at); };
  const size_t eocd = single.size() - 22;
  const size_t directory = le32(eocd + 16);
  std::string central = single.substr(directory, eocd - directory);
  for (size_t p = 0; p < central.size();) {
    const auto* h = reinterpret_cast<const uint8_t*>(central.data()) + p;
    const uint32_t offset = rtl::GetLe32(h + 42);
    std::string disk, local;
    AppendLe16(disk, offset < cut ? 0 : 1);
    AppendLe32(local, offset < cut ? offset : static_cast<uint32_t>(offset - cut));
    central.replace(p + 34, 2, disk);
    central.replace(p + 42, 4, local);
    p += 46 + rtl::GetLe16(h + 28) + rtl::GetLe16(h + 30) + rtl::GetLe16(h + 32);
  }
  std::string last = single.substr(cut, directory - cut) + central;
  AppendLe32(last, 0x06054B50);
  AppendLe16(last, 1);
  AppendLe16(last, 1);
  AppendLe16(last, rtl::GetLe16(reinterpret_cast<const uint8_t*>(single.data()) + eocd + 8));
  AppendLe16(last, rtl::GetLe16(reinterpret_cast<const uint8_t*>(single.data()) + eocd + 10));
  AppendLe32(last, static_cast<uint32_t>(central.size()));
  AppendLe32(last, static_cast<uint32_t>(directory - cut));
  AppendLe16(last, 0);
  WriteFile(folder / "set.z01", single.substr(0, cut));
  WriteFile(folder / "set.zip", last);
  return Win(folder / "set.zip");
}

// Split sets: items that overlap across parts are a zip bomb as they are in one file,
// and a decoder may step back over bytes it read ahead, across a part boundary.
TEST_F(ForeignZipTest, SplitSetsAcrossParts) {
  // The first item's data, as its sizes claim, runs over the second item in the next part.
  TZipEntry first = StoredEntry("first.bin", std::string(100, 'f'));
  const TZipEntry second = StoredEntry("second.bin", std::string(100, 's'));
  const uint32_t secondAt = 30 + 9 + 100;
  first.CompressedSize = first.UncompressedSize = 100 + 30 + 10 + 100;
  fs::create_directories(tmp / "bomb");
  const std::string bomb = WriteTwoPartSet(tmp / "bomb", BuildZip({first, second}), secondAt);
  try {
    TArcUnZipper unzipper;
    unzipper.SetFileName(bomb);
    ADD_FAILURE() << "opened with " << unzipper.Count() << " items";
  } catch (const EArcException& e) {
    EXPECT_EQ(e.ErrorCode, kArcZipOverlappingItems) << e.what();
  }

  // Deflate data followed by padding inside its stored size: the decoder reads ahead and
  // steps back at the end of the stream, which lies in the second part.
  const std::string plain = TextBytes(40000, 3);
  TZipEntry padded = DeflatedEntry("padded.txt", plain);
  padded.Data += std::string(300, '\0');
  padded.CompressedSize = static_cast<uint32_t>(padded.Data.size());
  fs::create_directories(tmp / "padded");
  const std::string set = WriteTwoPartSet(tmp / "padded", BuildZip({StoredEntry("a.txt", kPlainA), padded}),
                                          30 + 5 + kPlainA.size() + 30 + 10 + padded.Data.size() / 2);
  EXPECT_EQ(TestEveryItem(set), std::vector<TItemFailure>{});
  ExtractAsInstaller(set, Win(out), &failures);
  EXPECT_EQ(failures, std::vector<TItemFailure>{});
  EXPECT_EQ(ReadFile(out / "padded.txt"), plain);
  EXPECT_EQ(ReadFile(out / "a.txt"), kPlainA);
}

// An item without a name is damage, in -t and -x alike; the others go on.
TEST_F(ForeignZipTest, ItemsWithoutANameFail) {
  const std::string zip =
      Make("nameless.zip", BuildZip({StoredEntry("", "hidden"), FolderEntry("/"), StoredEntry("ok.txt", "ok")}));
  const std::vector<TItemFailure> expected{{"", ptExtract, ecArchive, kArcEmptyName},
                                           {"/", ptExtract, ecArchive, kArcEmptyName}};
  EXPECT_EQ(TestEveryItem(zip), expected);
  ExtractAsInstaller(zip, Win(out), &failures);
  EXPECT_EQ(failures, expected);
  EXPECT_EQ(ReadFile(out / "ok.txt"), "ok");
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

// DOS stamps of 0 or impossible ones: the file is written and gets 1980-01-01 00:00.
TEST_F(ForeignZipTest, ImpossibleDosTimesGiveTheFirstDosDay) {
  struct TCase {
    const char* name;
    uint16_t date, time;
  } cases[] = {
      {"zero.txt", 0, 0},
      {"month13.txt", (44 << 9) | (13 << 5) | 1, 0},
      {"feb30.txt", (44 << 9) | (2 << 5) | 30, 0},
      {"hour25.txt", (44 << 9) | (1 << 5) | 1, 25 << 11},
      {"second62.txt", (44 << 9) | (1 << 5) | 1, 31},
  };
  std::vector<TZipEntry> entries;
  for (const TCase& c : cases) {
    TZipEntry e = StoredEntry(c.name, c.name);
    e.Date = c.date;
    e.Time = c.time;
    entries.push_back(e);
  }
  ExtractAsInstaller(Make("dates.zip", BuildZip(entries)), Win(out), &failures);
  EXPECT_EQ(failures, std::vector<TItemFailure>{});
  const rtl::TDateTime first = rtl::EncodeDate(1980, 1, 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFile(out / c.name), c.name);
    rtl::TDateTime written = 0;
    ASSERT_TRUE(platform::FileGetDate(Win(out / c.name), written));
    EXPECT_LT(std::fabs(written - first), 3.0 / 86400);
  }
  EXPECT_EQ(DosStampOrFirstDosDay((45 << 9) | (6 << 5) | 7, (8 << 11) | (9 << 5) | 5),
            DosStampToDateTime((45 << 9) | (6 << 5) | 7, (8 << 11) | (9 << 5) | 5));
}

// A local name that differs from the central one only in its encoding is the same name;
// one that really differs is a forged one.
TEST_F(ForeignZipTest, LocalNamesInAnotherEncoding) {
  const std::string utf8 = "caf\xC3\xA9.txt";
  const std::string cp850 = "caf\x82.txt";
  std::string unicodePath = "\x01";
  AppendLe32(unicodePath, Crc32(cp850));
  unicodePath += utf8;
  auto entry = [&](const std::string& central) {
    TZipEntry e = StoredEntry(central, "text");
    e.VersionMadeBy = 0x0014;  // MS-DOS host
    return e;
  };
  // Central: code page 850 with a Unicode path field; local: UTF-8 flagged.
  TZipEntry localUtf8 = entry(cp850);
  localUtf8.CentralExtra = SubField(0x7075, unicodePath);
  localUtf8.LocalName = utf8;
  localUtf8.LocalFlags = 0x0800;
  // Central: UTF-8 flagged; local: code page 850 with the Unicode path field.
  TZipEntry centralUtf8 = entry(utf8);
  centralUtf8.Flags = 0x0800;
  centralUtf8.LocalName = cp850;
  centralUtf8.LocalFlags = 0;
  centralUtf8.LocalExtra = SubField(0x7075, unicodePath);
  // A Unicode path field that names another file does not make the names the same.
  std::string otherPath = "\x01";
  AppendLe32(otherPath, Crc32(cp850));
  otherPath += "other.txt";
  TZipEntry forgedField = entry("other.txt");
  forgedField.Name = "f\xC3\xA9.txt";
  forgedField.Flags = 0x0800;
  forgedField.LocalName = cp850;
  forgedField.LocalFlags = 0;
  forgedField.LocalExtra = SubField(0x7075, otherPath);
  TZipEntry forged = entry("good.txt");
  forged.LocalName = "evil.txt";
  struct TCase {
    const char* what;
    TZipEntry e;
    bool same;
  } cases[] = {{"local UTF-8 flag", localUtf8, true},
               {"local Unicode path field", centralUtf8, true},
               {"Unicode path naming another file", forgedField, false},
               {"another name", forged, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string zip = Make("names.zip", BuildZip({c.e}));
    const std::vector<TItemFailure> expected =
        c.same ? std::vector<TItemFailure>{} : std::vector<TItemFailure>{{"", ptExtract, ecArchive, kArcZipInvalidLFH}};
    std::vector<TItemFailure> tested = TestEveryItem(zip);
    for (TItemFailure& f : tested) f.Name.clear();
    EXPECT_EQ(tested, expected);
    fs::remove_all(out);
    fs::create_directories(out);
    failures.clear();
    ExtractAsInstaller(zip, Win(out), &failures);
    for (TItemFailure& f : failures) f.Name.clear();
    EXPECT_EQ(failures, expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), c.same ? 1 : 0);
  }
}

// PKWARE's strong encryption is refused as such, never tried with a password.
TEST_F(ForeignZipTest, StrongEncryptionIsNamed) {
  const std::string header("\x02\x00\x10\x66\x00\x01\x01\x00", 8);  // format, algorithm, bits, flags
  TZipEntry flagged = StoredEntry("flagged.bin", std::string(40, '\x5A'));
  flagged.Flags = 0x0041;
  TZipEntry field = StoredEntry("field.bin", std::string(40, '\x5A'));
  field.Flags = 0x0001;
  field.CentralExtra = SubField(0x0017, header);
  const std::string zip = Make("strong.zip", BuildZip({flagged, field, StoredEntry("plain.txt", "p")}));
  const std::vector<TItemFailure> expected{{"flagged.bin", ptExtract, ecArchive, kArcZipStrongEncryption},
                                           {"field.bin", ptExtract, ecArchive, kArcZipStrongEncryption}};
  for (const std::string& password : {std::string(), std::string("secret")}) {
    SCOPED_TRACE(password);
    fs::remove_all(out);
    fs::create_directories(out);
    failures.clear();
    ExtractAsInstaller(zip, Win(out), &failures, password);
    EXPECT_EQ(failures, expected);
    EXPECT_EQ(ReadFile(out / "plain.txt"), "p");
  }
  EXPECT_EQ(TestEveryItem(zip), expected);

  // An encrypted directory: an archive extra data record where the directory should be,
  // and local headers with bit 13.
  TZipEntry masked = StoredEntry("", std::string(40, '\x5A'));
  masked.Flags = 0x2041;
  std::string bytes = BuildZip({masked});
  const size_t directory = bytes.find(std::string("PK\x01\x02", 4));
  std::string record;
  AppendLe32(record, 0x08064B50);
  AppendLe32(record, 4);
  bytes.replace(directory, 46, record + std::string(42, '\xAA'));
  std::string words;
  EXPECT_EQ(ZipOpeningFailure(bytes, words), kArcZipStrongEncryption);
  EXPECT_EQ(words, "the central directory is encrypted: PKWARE strong encryption is not supported");
}

}  // namespace
}  // namespace qelvo::unzip::test
