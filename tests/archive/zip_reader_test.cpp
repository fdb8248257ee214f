// Reading central directories: hand-made records for the failure cases, archives
// written at test time by Info-ZIP zip and Python's zipfile, and the content probes.
#include <gtest/gtest.h>

#include <chrono>

#include "archive/crc32.h"
#include "archive/zip_archive.h"
#include "platform/file_stream.h"
#include "rtl/exceptions.h"
#include "test_support.h"

namespace qelvo::archive {
namespace {

using namespace testing;
using namespace qelvo::test;

// Three entries: a file, a folder carrying the external attributes that the attribute test reads
// as a Unix folder, and a 300-byte file inside it. ExpectThreeEntries expects a compressed size of
// 300 for that file, so BuildZip keeps its data as it is.
std::vector<TZipEntry> ThreeEntries() {
  std::vector<TZipEntry> e(3);
  e[0].Name = "a.txt";
  e[0].Data = "alpha";
  e[1].Name = "dir/";
  e[1].ExternalAttributes = 0x41ED0010;
  e[2].Name = "dir/b.bin";
  e[2].Data = std::string(300, 'b');
  return e;
}

// Loads bytes through a memory stream the archive does not own.
struct TLoaded {
  // Declared before the archive on purpose: members are destroyed in reverse order, so the
  // archive, which holds only the raw pointer, goes before the stream it reads.
  std::unique_ptr<rtl::TMemoryStream> stream;
  std::unique_ptr<TArcZipArchive> archive;
};

// Any exception from Load leaves this function and the TLoaded is dropped. Returning by move keeps
// the stream object at its address, so the archive's pointer stays valid.
TLoaded LoadBytes(const std::string& bytes) {
  TLoaded l;
  l.stream = StreamOf(bytes);
  l.archive = std::make_unique<TArcZipArchive>(l.stream.get(), "test.zip");
  l.archive->Load();
  return l;
}

// ASSERT_EQ on the count returns only from this helper, so a caller's later checks still run after
// a wrong count.
void ExpectThreeEntries(TArcZipArchive& a) {
  ASSERT_EQ(a.Count(), 3);
  EXPECT_EQ(a.Items(0)->FileName(), "a.txt");
  EXPECT_EQ(a.Items(0)->UncompressedSize(), 5);
  EXPECT_EQ(a.Items(0)->CRC32(), Crc32OfBytes("alpha"));
  EXPECT_TRUE(a.Items(1)->IsDirectory());
  // The stored name "dir/b.bin" comes back from DiskFileName with a backslash separator.
  EXPECT_EQ(a.Items(2)->DiskFileName(), "dir\\b.bin");
  EXPECT_EQ(a.Items(2)->CompressedSize(), 300);
}

// Each layout must load the same three entries. Only the comment, padding or zip64 records around
// the directory change.
TEST(ZipReader, LoadsPlainCommentedAndPaddedArchives) {
  const struct {
    const char* what;
    TZipLayout layout;
  } cases[] = {
      {"plain", TZipLayout()},
      {"short comment", TZipLayout().WithComment("hello")},
      {"64 KiB comment", TZipLayout().WithComment(std::string(65535, 'c'))},
      {"a false end signature in the comment does not hide the real record",
       TZipLayout().WithComment(std::string("xxPK\x05\x06", 6) + std::string(30, '\xFF'))},
      {"70 KiB after the end record", TZipLayout().WithSuffix(std::string(70 * 1024, '\0'))},
      {"zip64 records", TZipLayout().WithZip64()},
      {"zip64 with comment and padding", TZipLayout().WithComment("z").WithZip64().WithSuffix(std::string(1000, 'p'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TLoaded l = LoadBytes(BuildZip(ThreeEntries(), c.layout));
    ExpectThreeEntries(*l.archive);
    EXPECT_EQ(l.archive->ZipfileComment(), c.layout.ArchiveComment);
    EXPECT_FALSE(l.archive->IsExecutable());
    // With nothing in front of the first local header the archive is not executable, and StubSize
    // reports 0xFFFFFFFF rather than 0.
    EXPECT_EQ(l.archive->StubSize(), 0xFFFFFFFFu);
    EXPECT_EQ(l.archive->Status(), asIdle);
    EXPECT_FALSE(l.archive->Spanned());
  }
}

TEST(ZipReader, SelfExtractingStubGivesStubSize) {
  // Two stubs: "MZ" with 998 filler bytes (1000 in all) and an ELF signature with 60 (64 in all).
  // StubSize must equal each length.
  for (const std::string& stub : {std::string("MZ") + std::string(998, 's'), std::string("\x7F" "ELF") + std::string(60, 'e')}) {
    TLoaded l = LoadBytes(BuildZip(ThreeEntries(), TZipLayout().WithPrefix(stub)));
    ExpectThreeEntries(*l.archive);
    EXPECT_TRUE(l.archive->IsExecutable());
    EXPECT_EQ(l.archive->StubSize(), stub.size());
    auto s = StreamOf(BuildZip(ThreeEntries(), TZipLayout().WithPrefix(stub)));
    // The probes start from an arbitrary position and must put it back. The check on the position
    // after both probes shows that neither moves the stream.
    s->SetPosition(7);
    EXPECT_EQ(ProbeSelfExtractingZip(*s), atSelfExtZip);
    EXPECT_EQ(ProbeZip(*s), atZip);
    EXPECT_EQ(s->Position(), 7);
  }
  // Data in front that is no executable: still a ZIP, but not self-extracting.
  auto s = StreamOf(BuildZip(ThreeEntries(), TZipLayout().WithPrefix("junk")));
  // A prefix without an executable signature makes the data no self-extracting archive, yet
  // ProbeZip still finds the ZIP behind it.
  EXPECT_EQ(ProbeSelfExtractingZip(*s), atUnknown);
  EXPECT_EQ(ProbeZip(*s), atZip);
}

// A zero-byte stream loads as an empty archive and stays idle. Five thousand bytes of junk, by
// contrast, fail in the failure table.
TEST(ZipReader, EmptyStreamLoadsWithoutItems) {
  TLoaded l = LoadBytes("");
  EXPECT_EQ(l.archive->Count(), 0);
  EXPECT_EQ(l.archive->Status(), asIdle);
  TLoaded e = LoadBytes(BuildZip({}));
  EXPECT_EQ(e.archive->Count(), 0);
}

TEST(ZipReader, FailureTable) {
  const std::string good = BuildZip(ThreeEntries());
  const std::string zip64 = BuildZip(ThreeEntries(), TZipLayout().WithZip64());
  // With no comment the end record is its fixed 22 bytes: signature, four 16-bit counts, 32-bit
  // size and offset, and a 16-bit comment length. So it starts 22 bytes before the end.
  const size_t eocd = good.size() - 22;
  std::string overlong = good;
  // The last two bytes are the comment length. Its low byte set to 10 claims ten comment bytes
  // where the file ends.
  overlong[good.size() - 2] = 10;  // comment length 10, nothing follows
  std::string badCentral = good;
  // The third signature byte of the first central header is changed, so "PK\x01\x02" no longer
  // matches.
  badCentral[good.find(std::string("PK\x01\x02", 4)) + 2] = 9;
  std::string badZip64Record = zip64;
  badZip64Record[zip64.find(std::string("PK\x06\x06", 4)) + 3] = 9;
  std::string zip64RecordPastEnd = zip64;
  {
    const size_t loc = zip64.find(std::string("PK\x06\x07", 4));
    // Bytes 8 to 15 of the zip64 locator hold the 64-bit offset of the zip64 record. Filled with
    // 0x7F they give 0x7F7F7F7F7F7F7F7F, far past the end.
    for (int i = 0; i < 8; ++i) zip64RecordPastEnd[loc + 8 + i] = '\x7F';
  }
  std::string offsetPastEnd = good;
  // Offset 16 of the end record is the 32-bit directory offset. These bytes make it 0x7FFFFFF0,
  // about 2 GiB into a file of a few hundred bytes.
  offsetPastEnd.replace(eocd + 16, 4, "\xF0\xFF\xFF\x7F");
  // Only the local headers and data are kept; a new directory and end record are appended below.
  std::string hugeNameAtEnd = good.substr(0, good.find(std::string("PK\x01\x02", 4)));
  {
    // The only central header claims a 65535-byte name, 65535 extra bytes and a comment,
    // and the file ends right after its fixed part.
    TZipEntry e;
    e.Name = "x";
    std::string h = CentralHeader(e, 0).substr(0, 46);
    // Offsets 28, 30 and 32 of the fixed header are the name, extra and comment lengths. All three
    // are set to 0xFFFF, claiming 3 x 65535 = 196605 bytes after the 46 the file holds.
    h.replace(28, 6, "\xFF\xFF\xFF\xFF\xFF\xFF");
    const size_t dir = hugeNameAtEnd.size();
    hugeNameAtEnd += h;
    // A hand-made end record: signature, a zero 32-bit word for both disk numbers, one entry on
    // this disk and in total, a 46-byte directory, and its offset. It has no comment.
    std::string tail;
    AppendLe32(tail, 0x06054B50);
    AppendLe32(tail, 0);
    AppendLe16(tail, 1);
    AppendLe16(tail, 1);
    AppendLe32(tail, 46);
    AppendLe32(tail, static_cast<uint32_t>(dir));
    AppendLe16(tail, 0);
    hugeNameAtEnd += tail;
  }
  const struct {
    const char* what;
    std::string bytes;
    // Load must throw either an EArcException with this code or an EReadError, and the latter is
    // accepted only when the code is -1.
    int32_t code;  // archive error code (-1: the stream read error)
    // Expected asInvalid after the failure. In this table the cases that set it are those whose
    // end record is missing, cut or unreadable; errors found later leave the status unchanged.
    bool invalidates;
  } cases[] = {
      {"no end record", good.substr(0, eocd), kArcZipInvalid, true},
      {"end record's comment longer than the file", overlong, kArcZipInvalid, true},
      {"not a ZIP at all", std::string(5000, 'x'), kArcZipInvalid, true},
      {"four entries announced, three present", BuildZip(ThreeEntries(), TZipLayout().Announcing(4)), kArcZipInvalid,
       false},
      {"billions announced", BuildZip(ThreeEntries(), TZipLayout().WithZip64().Announcing(4000000000ll)),
       kArcZipInvalid, false},
      {"wrong central signature", badCentral, kArcZipInvalid, false},
      {"zip64 locator missing", BuildZip(ThreeEntries(), TZipLayout().WithZip64().WithoutZip64Locator()),
       kArcZipInvalid, false},
      {"wrong zip64 record signature", badZip64Record, kArcZipInvalid, false},
      {"zip64 record offset past the end", zip64RecordPastEnd, kArcZipInvalid, false},
      {"truncated end record", good.substr(0, good.size() - 1), kArcZipInvalid, true},
      {"directory offset past the end", offsetPastEnd, kArcZipInvalid, false},
      {"lengths that reach past the end", hugeNameAtEnd, kArcZipInvalid, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = StreamOf(c.bytes);
    TArcZipArchive a(s.get(), "bad.zip");
    try {
      // ADD_FAILURE is reached only if Load returns normally. The status check below runs after
      // either exception.
      a.Load();
      ADD_FAILURE() << "loaded";
    } catch (const EArcException& e) {
      EXPECT_EQ(e.ErrorCode, c.code) << e.what();
    } catch (const rtl::EReadError& e) {
      EXPECT_EQ(c.code, -1);
      EXPECT_STREQ(e.what(), "Stream read error");
    }
    EXPECT_EQ(a.Status() == asInvalid, c.invalidates);
  }
}

TEST(ZipReader, Zip64SubFieldSuppliesEscapedValuesAndMustBeLongEnough) {
  TZipEntry e;
  e.Name = "big.bin";
  e.Data = "0123456789";
  std::string z;
  // The sub-field holds uncompressed size, compressed size and local header offset (8 bytes each),
  // then a 32-bit disk number: 28 bytes.
  AppendLe64(z, 5000000000ull);  // uncompressed
  AppendLe64(z, 4000000000ull);  // compressed
  AppendLe64(z, 7);              // local header offset (bogus, but taken)
  AppendLe32(z, 0);
  const std::string full = SubField(0x0001, z);
  auto central = [&](const std::string& extra) {
    TZipEntry c = e;
    c.CentralExtra = extra;
    std::string h = CentralHeader(c, 0);
    // Escape both sizes and the offset.
    for (size_t at : {20u, 24u, 42u}) h.replace(at, 4, "\xFF\xFF\xFF\xFF");
    return h;
  };
  auto s = StreamOf(central(full));
  TArcZipItem item;
  item.LoadFromStream(*s);
  EXPECT_EQ(item.UncompressedSize(), 5000000000ll);
  EXPECT_EQ(item.CompressedSize(), 4000000000ll);
  EXPECT_EQ(item.RelativeOffset(), 7);
  EXPECT_EQ(item.DiskNumberStart(), 0u);
  // Cut to 16 bytes, the sub-field holds both sizes but not the escaped offset. Reading that
  // offset runs out and throws EReadError.
  auto shortField = StreamOf(central(SubField(0x0001, z.substr(0, 16))));
  TArcZipItem cut;
  EXPECT_THROW(cut.LoadFromStream(*shortField), rtl::EReadError);
}

TEST(ZipReader, ProbesRecogniseSpannedSets) {
  const struct {
    const char* what;
    std::string bytes;
    TArcArchiveType type;
  } cases[] = {
      {"plain", BuildZip(ThreeEntries()), atZip},
      {"first disk marker, no end record", std::string("PK\x07\x08", 4) + std::string(100, 'x'), atSpannedZip},
      {"end record on disk 2", BuildZip(ThreeEntries(), TZipLayout().OnDisk(2)), atSpannedZip},
      {"three bytes", "PK\x07", atUnknown},
      {"empty", "", atUnknown},
      {"HTML page", "<html><body>Not found</body></html>", atUnknown},
  };
  for (const auto& c : cases) {
    auto s = StreamOf(c.bytes);
    EXPECT_EQ(ProbeZip(*s), c.type) << c.what;
    // Every probe, successful or not, leaves the stream at position 0.
    EXPECT_EQ(s->Position(), 0) << c.what;
  }
}

// An end record naming disk 1 marks this file as the last part of a set. On a caller's memory
// stream Load refuses it with EArcZipBadSpanStream.
TEST(ZipReader, SpannedSetNeedsItsOwnFileAndItsParts) {
  const std::string bytes = BuildZip(ThreeEntries(), TZipLayout().OnDisk(1));
  // On a caller's stream: spanned sets need the archive's own file stream.
  auto s = StreamOf(bytes);
  TArcZipArchive onStream(s.get(), "set.zip");
  EXPECT_THROW(onStream.Load(), EArcZipBadSpanStream);
  // On its own file: the directory is in this last part, the items in the missing first.
  TempFolder tmp;
  WriteFile(tmp.File("set.zip"), bytes);
  TArcZipArchive onFile(tmp.WindowsFile("set.zip"), platform::fmOpenRead | platform::fmShareDenyNone);
  onFile.Load();
  ASSERT_EQ(onFile.Count(), 3);
  try {
    // The directory loads from this part, but reaching an item's local header opens the first
    // part, set.z01, which does not exist. The open error names that file.
    onFile.SeekItemLocalHeader(*onFile.Items(0));
    ADD_FAILURE() << "found the item";
  } catch (const rtl::EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("set.z01"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(onFile.Spanned());
}

TEST(ZipReader, EndRecordSearchCoversTheWholeFile) {
  // The end record sits 300 KiB before the end; the window search still reaches it.
  const std::string bytes = BuildZip(ThreeEntries(), TZipLayout().WithSuffix(std::string(300 * 1024, 'q')));
  auto s = StreamOf(bytes);
  const int64_t at = FindEndOfCentralDirectory(*s);
  // The record is the 22 bytes just before the 300 KiB suffix: bytes.size() - 307200 - 22.
  EXPECT_EQ(at, static_cast<int64_t>(bytes.size() - 300 * 1024 - 22));
  EXPECT_EQ(s->Position(), at);
  auto none = StreamOf(std::string(10, 'x'));
  none->SetPosition(3);
  // With no end record the search returns -1 and restores the position it started from, here 3.
  EXPECT_EQ(FindEndOfCentralDirectory(*none), -1);
  EXPECT_EQ(none->Position(), 3);
}

TEST(ZipReader, HostileInputCostsTimeProportionalToItsSize) {
  // 8 MiB without any end record: the window search reads it once and gives up.
  const auto start = std::chrono::steady_clock::now();
  auto s = StreamOf(std::string(8 * 1024 * 1024, 'x'));
  TArcZipArchive a(s.get(), "flood.zip");
  EXPECT_THROW(a.Load(), EArcZipInvalid);
  // Three headers announced as 65534 entries: the loop ends at the first missing one.
  std::string many = BuildZip(ThreeEntries(), TZipLayout().Announcing(65534));
  auto m = StreamOf(many);
  TArcZipArchive b(m.get(), "many.zip");
  EXPECT_THROW(b.Load(), EArcZipInvalid);
  // The 20-second bound is loose; it catches only work that grows far beyond the input size.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(ZipReader, ArchiveProgressAndAbort) {
  auto s = StreamOf(BuildZip(ThreeEntries()));
  TArcZipArchive a(s.get(), "p.zip");
  std::vector<int> seen;
  a.OnArchiveProgress = [&](TArcArchive*, uint8_t p, bool& abort) {
    seen.push_back(p);
    // Abort is set on the second report (66). So the load stops with EArcUserAbort, the list never
    // gets a third value, and the archive is marked invalid.
    abort = p == 66;
  };
  EXPECT_THROW(a.Load(), EArcUserAbort);
  EXPECT_EQ(seen, (std::vector<int>{33, 66}));
  EXPECT_EQ(a.Status(), asInvalid);
  // Once invalid, the archive refuses extraction with EArcNoArchive.
  EXPECT_THROW(a.ExtractFiles("*.*"), EArcNoArchive);
}

TEST(ZipReader, ItemHelpersAreRequired) {
  TLoaded l = LoadBytes(BuildZip(ThreeEntries()));
  TArcZipArchive& a = *l.archive;
  // With no helper attached, single-item extraction and testing throw EArcZipNoExtraction.
  EXPECT_THROW(a.ExtractItemByIndex(0, "x"), EArcZipNoExtraction);
  rtl::TMemoryStream out;
  EXPECT_THROW(a.ExtractItemByIndexToStream(0, &out), EArcZipNoExtraction);
  EXPECT_THROW(a.TestItemByIndex(0), EArcZipNoExtraction);
  std::vector<std::string> calls;
  a.TestHelper = [&](TArcArchive* sender, TArcArchiveItem* item) {
    EXPECT_EQ(sender, &a);
    calls.push_back("test " + item->FileName());
  };
  a.ExtractToStreamHelper = [&](TArcArchive*, TArcArchiveItem* item, rtl::TStream* stream) {
    EXPECT_EQ(stream, &out);
    calls.push_back("stream " + item->FileName());
  };
  // "*.txt" tags only a.txt, so TestTaggedItems calls TestHelper once. "DIR/B.BIN" reaches
  // dir/b.bin despite its case, and "missing" matches nothing and calls no helper.
  a.TagItems("*.txt");
  a.TestTaggedItems();
  a.ExtractToStream("DIR/B.BIN", &out);
  a.ExtractToStream("missing", &out);
  EXPECT_EQ(calls, (std::vector<std::string>{"test a.txt", "stream dir/b.bin"}));
  // Nothing pending: saving a loaded archive does nothing.
  a.Save();
}

TEST(ZipReader, LongNamesAndStoredNameNormalising) {
  std::vector<TZipEntry> e(1);
  // 65535 is the largest name the 16-bit length field allows, and it must survive whole.
  e[0].Name = std::string(65535, 'n');
  TLoaded l = LoadBytes(BuildZip(e));
  ASSERT_EQ(l.archive->Count(), 1);
  EXPECT_EQ(l.archive->Items(0)->FileName().size(), 65535u);

  TArcZipArchive& a = *l.archive;
  const struct {
    const char* path;
    TArcStoreOptions options;
    const char* stored;
  } cases[] = {
      {"C:\\dir\\f.txt", {}, "dir/f.txt"},
      {"\\\\srv\\share\\dir\\f.txt", {}, "dir/f.txt"},
      {"\\x.txt", {}, "x.txt"},
      {"\\", {}, "/"},
      {"C:\\dir\\f.txt", {soStripPath}, "f.txt"},
      {"..\\..\\a\\b", {soRemoveDots}, "a/b"},
  };
  for (const auto& c : cases) {
    TArcStoreOptions options = c.options;
    // soStripDrive is added to every case, so drive letters and UNC server/share parts go.
    // Backslashes become slashes, and a lone root stays as "/".
    options.Include(soStripDrive);
    a.SetStoreOptions(options);
    EXPECT_EQ(a.NormalizeStoredName(c.path), c.stored) << c.path;
  }
}

TEST(ZipReader, ItemSettersKeepTheCentralHeaderReadyForWriting) {
  TArcZipItem item;
  // A name with non-ASCII UTF-8 sets the UTF-8 flag, and a plain ASCII name clears it again.
  item.SetFileName("caf\xC3\xA9.txt");
  EXPECT_EQ(item.RawFileName(), "caf\xC3\xA9.txt");
  EXPECT_EQ(item.GeneralPurposeBitFlag() & kZipFlagUTF8, kZipFlagUTF8);
  item.SetFileName("plain.txt");
  EXPECT_EQ(item.GeneralPurposeBitFlag() & kZipFlagUTF8, 0);
  item.SetUncompressedSize(5000000000ll);
  item.SetCompressedSize(10);
  // 5000000000 does not fit 32 bits, so the header field is escaped to 0xFFFFFFFF. The zip64
  // sub-field then holds just that one 8-byte value, since the compressed size 10 fits.
  EXPECT_EQ(item.ItemInfo().FUncompressedSize, 0xFFFFFFFFu);
  EXPECT_EQ(item.ItemInfo().FCompressedSize, 10u);
  std::string_view z;
  ASSERT_TRUE(item.ExtraField().Get(kZip64ExtraFieldID, z));
  EXPECT_EQ(z.size(), 8u);
  // Written and read back, the header gives the same effective values.
  rtl::TMemoryStream s;
  item.ItemInfo().SaveToStream(s);
  s.SetPosition(0);
  TArcZipItem back;
  back.LoadFromStream(s);
  EXPECT_EQ(back.UncompressedSize(), 5000000000ll);
  EXPECT_EQ(back.CompressedSize(), 10);
  EXPECT_EQ(back.FileName(), "plain.txt");
  item.SetUncompressedSize(1);
  // Once the size fits again, the zip64 sub-field is removed.
  EXPECT_FALSE(item.ExtraField().Has(kZip64ExtraFieldID));
}

// --- Archives written by peers --------------------------------------------------------

class PeerArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(tmp.File("src/readme.txt"), "read me\n");
    // One repeated byte compresses well, which the deflate check below (under 1000 bytes) relies
    // on.
    WriteFile(tmp.File("src/sub/data.bin"), std::string(100000, '\x5A'));
    WriteFile(tmp.File("src/sub/empty.txt"), "");
  }
  std::unique_ptr<TArcZipArchive> Open(const std::string& name) {
    // Load is called here, so a malformed peer archive fails in Open itself.
    auto a = std::make_unique<TArcZipArchive>(tmp.WindowsFile(name), platform::fmOpenRead | platform::fmShareDenyNone);
    a->Load();
    return a;
  }
  TempFolder tmp;
};

TEST_F(PeerArchives, InfoZipWithCommentForcedZip64AndStub) {
  if (!HaveTool("zip")) GTEST_SKIP() << "Info-ZIP zip not installed";
  const std::string src = ShellQuote(tmp.File("src"));
  // -X leaves out extra attributes, and -r adds the "sub/" folder entry, giving four items. -fz
  // forces zip64 records and -z reads the archive comment from standard input.
  ASSERT_TRUE(RunShell("cd " + src + " && zip -qr -X ../plain.zip readme.txt sub"));
  ASSERT_TRUE(RunShell("cd " + src + " && echo 'archive comment' | zip -qz -fz ../z64.zip readme.txt sub/data.bin"));
  WriteFile(tmp.File("stub"), "MZ" + std::string(4094, '\x90'));
  // The 4096-byte stub ("MZ" plus 4094 bytes) is prepended, and zip -A then adjusts the archive's
  // offsets to the shifted position.
  ASSERT_TRUE(RunShell("cat " + ShellQuote(tmp.File("stub")) + " " + ShellQuote(tmp.File("plain.zip")) + " > " +
                  ShellQuote(tmp.File("sfx.exe")) + " && zip -qA " + ShellQuote(tmp.File("sfx.exe"))));

  auto plain = Open("plain.zip");
  ASSERT_EQ(plain->Count(), 4);
  EXPECT_EQ(plain->Items(0)->FileName(), "readme.txt");
  EXPECT_EQ(plain->Items(1)->FileName(), "sub/");
  EXPECT_TRUE(plain->Items(1)->IsDirectory());
  EXPECT_EQ(plain->Items(1)->NativeFileAttributes() & 0x10, 0x10u);
  const int data = plain->FindFile("sub/data.bin");
  ASSERT_GE(data, 0);
  EXPECT_EQ(plain->Items(data)->UncompressedSize(), 100000);
  EXPECT_EQ(plain->Items(data)->CRC32(), Crc32OfBytes(std::string(100000, '\x5A')));
  EXPECT_EQ(plain->Items(data)->CompressionMethod(), 8);
  EXPECT_LT(plain->Items(data)->CompressedSize(), 1000);

  auto z64 = Open("z64.zip");
  ASSERT_EQ(z64->Count(), 2);
  EXPECT_EQ(z64->ZipfileComment(), "archive comment");
  EXPECT_EQ(z64->Items(1)->UncompressedSize(), 100000);
  EXPECT_TRUE(z64->Info().FTotalEntries == 2);

  auto sfx = Open("sfx.exe");
  EXPECT_EQ(sfx->Count(), 4);
  EXPECT_TRUE(sfx->IsExecutable());
  EXPECT_EQ(sfx->StubSize(), 4096u);
  platform::TFileStream f(tmp.WindowsFile("sfx.exe"), platform::fmOpenRead | platform::fmShareDenyNone);
  EXPECT_EQ(ProbeSelfExtractingZip(f), atSelfExtZip);
}

TEST_F(PeerArchives, PythonZipfileForcedZip64UnicodeAndComments) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not installed";
  const std::string script = R"PY(
import zipfile, sys
out = sys.argv[1]
with zipfile.ZipFile(out + '/py64.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.comment = b'python comment'
    with z.open('forced.bin', 'w', force_zip64=True) as f:
        f.write(b'\x01' * 70000)
    i = zipfile.ZipInfo('caf\u00e9/\u0442\u0435\u0441\u0442.txt', (2020, 2, 29, 23, 59, 58))
    i.comment = b'item comment'
    z.writestr(i, 'text')
    z.writestr(zipfile.ZipInfo('folder/', (2001, 1, 1, 0, 0, 0)), '')
with zipfile.ZipFile(out + '/many.zip', 'w', zipfile.ZIP_STORED) as z:
    for n in range(70000):
        z.writestr('f%05d' % n, b'')
)PY";
  WriteFile(tmp.File("make.py"), script);
  ASSERT_TRUE(RunShell("python3 " + ShellQuote(tmp.File("make.py")) + " " + ShellQuote(tmp.Native())));
  auto a = Open("py64.zip");
  ASSERT_EQ(a->Count(), 3);
  EXPECT_EQ(a->ZipfileComment(), "python comment");
  EXPECT_EQ(a->Items(0)->UncompressedSize(), 70000);
  EXPECT_EQ(a->Items(0)->CRC32(), Crc32OfBytes(std::string(70000, '\x01')));
  EXPECT_EQ(a->Items(1)->FileName(), "caf\xC3\xA9/\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt");
  EXPECT_EQ(a->Items(1)->FileComment(), "item comment");
  // DOS dates count years from 1980, so 2020 is 40 in bits 9 and up, then month 2 and day 29.
  EXPECT_EQ(a->Items(1)->LastModFileDate(), (40 << 9) | (2 << 5) | 29);
  // DOS time keeps seconds in two-second units, so 58 seconds is stored as 29.
  EXPECT_EQ(a->Items(1)->LastModFileTime(), (23 << 11) | (59 << 5) | 29);
  EXPECT_TRUE(a->Items(2)->IsDirectory());
  // More than 65535 entries: the count comes from the zip64 record.
  auto many = Open("many.zip");
  // 70000 entries exceed the 16-bit count of the end record, so the count must come from the zip64
  // record.
  ASSERT_EQ(many->Count(), 70000);
  EXPECT_EQ(many->Items(69999)->FileName(), "f69999");
  // Find matches "f12345" at index 12345 despite the upper-case query.
  EXPECT_EQ(many->ItemList()->Find("F12345"), 12345);
}

}  // namespace
}  // namespace qelvo::archive
