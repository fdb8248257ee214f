// Every archive format through the same cases, as a user runs qelvo-unzip: a good
// archive, damaged data in the item, an unsafe name, an older file in the target and a
// full disk. The outcome and the code are the same whatever the container, and a failed
// item leaves the older copy as it was and no partial or temporary file.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unzip/test_support.h"

namespace qelvo::unzip::test {
namespace {

#ifdef QELVO_UNZIP_TOOL

struct TFormat {
  const char* Label;
  const char* File;     // the archive's name in tmp
  const char* Make;     // shell line, in tmp, that writes File from src/ (item.bin)
  bool SingleItem;      // a compressed file, named after the archive: no unsafe name
  bool Checked;         // a changed byte in the data is found
};

// The item is incompressible, so a changed byte in the middle of the archive lies in
// the item's stored data for every format and only the format's check can see it; a
// plain tar has none. A compressed tar is read in one pass as it is extracted, so the
// damage fails the item it lies in (gzip's check ends the whole stream, here just after
// the item's data). A bzip2 block scrambled from its start no longer shows a tar and fails
// as the one compressed item.
constexpr bool kChecked = true;
constexpr bool kNoCheck = false;
const TFormat kFormats[] = {
    {"zip", "a.zip", "", false, kChecked},
    {"tar", "a.tar", "tar -cf a.tar -C src item.bin", false, kNoCheck},
    {"tar.gz", "a.tar.gz", "tar -czf a.tar.gz -C src item.bin", false, kChecked},
    {"tar.bz2", "a.tar.bz2", "tar -cjf a.tar.bz2 -C src item.bin", false, kChecked},
    {"tar.xz", "a.tar.xz", "tar -cJf a.tar.xz -C src item.bin", false, kChecked},
    {"tar.zst", "a.tar.zst", "tar --zstd -cf a.tar.zst -C src item.bin", false, kChecked},
    {"gz", "item.bin.gz", "gzip -c src/item.bin > item.bin.gz", false, kChecked},
    {"bz2", "item.bin.bz2", "bzip2 -c src/item.bin > item.bin.bz2", true, kChecked},
    {"xz", "item.bin.xz", "xz -c src/item.bin > item.bin.xz", true, kChecked},
    {"zst", "item.bin.zst", "zstd -q -c src/item.bin > item.bin.zst", true, kChecked},
};

class FormatsTest : public ::testing::TestWithParam<TFormat> {
 protected:
  void SetUp() override {
    for (const char* tool : {"tar", "gzip", "bzip2", "xz", "zstd", "python3"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // Writes the archive of the format holding name with data.
  void MakeArchive(const std::string& name, const std::string& data) {
    const TFormat& f = GetParam();
    fs::remove_all(tmp / "src");
    fs::create_directories(tmp / "src");
    if (std::string(f.Label) == "zip") {
      WriteFile(tmp / f.File, BuildZip({StoredEntry(name, data)}));
      return;
    }
    if (name == "item.bin") {
      WriteFile(tmp / "src/item.bin", data);
      ASSERT_EQ(ShellStatus(f.Make, tmp.Native()), 0) << f.Make;
      return;
    }
    // A stored name the tools would not write: a tar made by Python, compressed by the
    // format's tool; a gzip header written by hand.
    WriteFile(tmp / "src/data", data);
    WriteFile(tmp / "mk.py",
              "import tarfile,zlib,struct,sys\n"
              "name,out=sys.argv[1],sys.argv[2]\n"
              "d=open('src/data','rb').read()\n"
              "if out.endswith('.gz') and not out.endswith('.tar.gz'):\n"
              "  c=zlib.compressobj(6,zlib.DEFLATED,-15);z=c.compress(d)+c.flush()\n"
              "  h=bytes([31,139,8,8,0,0,0,0,0,3])+name.encode()+b'\\0'\n"
              "  open(out,'wb').write(h+z+struct.pack('<II',zlib.crc32(d),len(d)))\n"
              "else:\n"
              "  with tarfile.open('plain.tar','w',format=tarfile.GNU_FORMAT) as t:\n"
              "    t.add('src/data',arcname=name)\n");
    ASSERT_EQ(ShellStatus("python3 mk.py " + ShellQuote(name) + " " + f.File, tmp.Native()), 0);
    const std::string label = f.Label;
    if (label == "gz") return;
    std::string compress = "cp plain.tar " + std::string(f.File);
    if (label == "tar.gz") compress = "gzip -c plain.tar > a.tar.gz";
    if (label == "tar.bz2") compress = "bzip2 -c plain.tar > a.tar.bz2";
    if (label == "tar.xz") compress = "xz -c plain.tar > a.tar.xz";
    if (label == "tar.zst") compress = "zstd -q -c plain.tar > a.tar.zst";
    ASSERT_EQ(ShellStatus(compress, tmp.Native()), 0);
  }
  struct TRun {
    int Status;
    std::string Err;
  };
  TRun Extract(const std::string& limit = "") {
    const std::string cmd = "trap '' XFSZ; " + limit + ShellQuote(QELVO_UNZIP_TOOL) + " -q " +
                            ShellQuote((tmp / GetParam().File).string()) + " -d out 2>" +
                            ShellQuote((tmp / "stderr").string());
    const int status = ShellStatus("sh -c " + ShellQuote(cmd), tmp.Native());
    return {status, ReadFile(tmp / "stderr")};
  }
  // Nothing but the named files in out/: no temporary file of a failed item.
  void ExpectOnlyFiles(std::vector<std::string> names) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(tmp / "out"))
      if (e.is_regular_file()) found.push_back(fs::relative(e.path(), tmp / "out").generic_string());
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
  }
  void PlaceOlderCopy() {
    fs::create_directories(tmp / "out");
    WriteFile(tmp / "out/item.bin", "older");
  }

  TempFolder tmp;
  const std::string data = RandomBytes(1 << 20, 29);
};

TEST_P(FormatsTest, GoodArchiveReplacesAnOlderFile) {
  MakeArchive("item.bin", data);
  PlaceOlderCopy();
  const TRun r = Extract();
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(ReadFile(tmp / "out/item.bin") == data);
  ExpectOnlyFiles({"item.bin"});
}

TEST_P(FormatsTest, DamagedDataKeepsTheOlderFile) {
  MakeArchive("item.bin", data);
  std::string bytes = ReadFile(tmp / GetParam().File);
  bytes[bytes.size() / 2] ^= 0x55;
  WriteFile(tmp / GetParam().File, bytes);
  PlaceOlderCopy();
  const TRun r = Extract();
  if (!GetParam().Checked) {  // the item is written as stored
    EXPECT_EQ(r.Status, 0) << r.Err;
    return;
  }
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Err.find(": CRC mismatch [19]"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadFile(tmp / "out/item.bin"), "older");
  ExpectOnlyFiles({"item.bin"});
}

TEST_P(FormatsTest, UnsafeNameIsRefused) {
  if (GetParam().SingleItem) GTEST_SKIP() << "the item is named after the archive";
  MakeArchive("../evil.bin", "evil");
  const TRun r = Extract();
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Err.find("../evil.bin: path leaves the target folder [30]"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(tmp / "evil.bin"));
}

// The size limit stands in for a full disk: the item fails with the system's reason and
// the path, the older copy stays and nothing else is left.
TEST_P(FormatsTest, FullDiskKeepsTheOlderFile) {
  MakeArchive("item.bin", data);
  PlaceOlderCopy();
  const TRun r = Extract("ulimit -f 256; ");
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Err.find("item.bin: Cannot write"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("[ecInOutError "), std::string::npos) << r.Err;
  EXPECT_EQ(ReadFile(tmp / "out/item.bin"), "older");
  ExpectOnlyFiles({"item.bin"});
}

// Listing a compressed tar reads it through its filter: no scratch file, even for a
// decoded tar larger than the memory a paged stream keeps (8 MiB), and under a file size
// limit of 0 any scratch write would fail the listing.
TEST_P(FormatsTest, ListingWritesNoScratchFile) {
  const std::string label = GetParam().Label;
  if (label.rfind("tar.", 0) != 0) GTEST_SKIP() << "not a compressed tar";
#ifdef _WIN32
  // A file size limit of 0 stops Wine's own server, and Windows takes its temporary folder
  // from TEMP, not TMPDIR: the Linux build covers the one pass.
  GTEST_SKIP() << "the scratch check needs the Linux file size limit";
#endif
  MakeArchive("item.bin", std::string(12 << 20, '\0'));
  fs::create_directories(tmp / "scratch");
  // The limit holds in the subshell; its output goes through a pipe, its status last.
  const std::string list = "(trap '' XFSZ; ulimit -f 0; TMPDIR=" + ShellQuote((tmp / "scratch").string()) + " " +
                           ShellQuote(QELVO_UNZIP_TOOL) + " -l " + ShellQuote((tmp / GetParam().File).string()) +
                           "; echo \"exit $?\") | cat > listing";
  ASSERT_EQ(ShellStatus("sh -c " + ShellQuote(list), tmp.Native()), 0);
  EXPECT_TRUE(fs::is_empty(tmp / "scratch"));
  const std::string listing = ReadFile(tmp / "listing");
  EXPECT_NE(listing.find("  12582912  " + label), std::string::npos) << listing;
  EXPECT_NE(listing.find("  item.bin\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" 1 item\nexit 0\n"), std::string::npos) << listing;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsTest, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<TFormat>& info) {
                           std::string name = info.param.Label;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

#endif  // QELVO_UNZIP_TOOL

}  // namespace
}  // namespace qelvo::unzip::test
