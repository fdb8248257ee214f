// Tar archives: the corpus, archives GNU tar and Python's tarfile write at test time, the
// header number rules and the confinement of names and links.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "codecs/tar_archive.h"
#include "rtl/stream.h"
#include "tests/support/links.h"
#include "tests/unzip/test_support.h"
#include "unzip/archive_type.h"
#include "unzip/unzipper.h"

namespace qelvo::unzip::test {
namespace {

using namespace archive;

// One archive member as the tests see it: name, uncompressed size and folder flag. The defaulted
// equality lets a whole listing be compared with one EXPECT_EQ.
struct TListed {
  std::string Name;
  int64_t Size;
  bool Folder;
  bool operator==(const TListed&) const = default;
};

// Lets gtest print a mismatched member as name, size and an optional "dir" rather than raw bytes.
std::ostream& operator<<(std::ostream& os, const TListed& l) {
  return os << l.Name << " " << l.Size << (l.Folder ? " dir" : "");
}

// Collects the items in index order from 0 to Count()-1, so a test can pick a member by its
// position in the archive.
std::vector<TListed> ListOf(TArcUnZipper& unzipper) {
  std::vector<TListed> list;
  for (int i = 0; i < unzipper.Count(); ++i) {
    TArcArchiveItem* item = unzipper.Items(i);
    list.push_back({item->FileName(), item->UncompressedSize(), item->IsDirectory()});
  }
  return list;
}

class TarTest : public TExtractTest {
 protected:
  // Sets extract options and the failure hook first, then the file name, and points the base
  // directory at out. A test that needs another destination calls SetBaseDirectory again after
  // Open, as GnuTarFormats does.
  void Open(TArcUnZipper& unzipper, const std::string& file) {
    unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
    // Each item failure is recorded with its name, process type, error class and code. Most tests
    // then assert that failures is empty.
    unzipper.OnProcessItemFailure = [this](TArcBaseBrowser*, TArcArchiveItem* item, TArcProcessType p,
                                           TArcErrorClass c, int32_t code) {
      failures.push_back({item->FileName(), p, c, code});
    };
    unzipper.SetFileName(file);
    unzipper.SetBaseDirectory(Win(out));
  }
  // Builds tmp/src from files (name -> content; a name ending in "/" is a folder).
  void MakeSource(const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : files) {
      // A trailing slash marks a folder, which is created with its parents. Every other name
      // becomes a file holding its content.
      if (name.back() == '/')
        fs::create_directories(tmp / "src" / name);
      else
        WriteFile(tmp / "src" / name, content);
    }
  }
};

TEST_F(TarTest, CorpusTarListsAndExtracts) {
  TArcUnZipper unzipper;
  Open(unzipper, Win(fs::path(CorpusFolder()) / "Tar.tar"));
  EXPECT_EQ(unzipper.ArchiveType(), atTar);
  ASSERT_EQ(unzipper.Count(), 6);
  EXPECT_EQ(ListOf(unzipper)[2], (TListed{"exe/test.exe", 45056, false}));
  EXPECT_EQ(ListOf(unzipper)[4], (TListed{"jpg/test.jpg", 40372, false}));
  EXPECT_TRUE(unzipper.Items(0)->IsDirectory());
  // The "*.*" mask also selects names without a dot. The check that the folder "Empty" exists
  // depends on that.
  unzipper.ExtractFiles("*.*");
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(fs::file_size(out / "exe/test.exe"), 45056u);
  EXPECT_TRUE(fs::is_directory(out / "Empty"));
  // Tagging and testing every item checks the archive's integrity path separately from extraction.
  unzipper.TagItems("*.*");
  unzipper.TestTaggedItems();
  EXPECT_TRUE(failures.empty());
}

TEST_F(TarTest, CorpusExtensionHeaders) {
  struct TCase {
    const char* File;
    std::vector<TListed> Expected;
    bool ReadOnly;
  };
  const std::string longDir =
      "wp-content/plugins/gravityformsextend/lib/Aws/Symfony/Component/ClassLoader/Tests/Fixtures/Apc/beta/Apc/"
      "ApcPrefixCollision/A/B/";
  // A pax local header renames only its own member. A global header applies to the members after
  // it unless a local one overrides it. An empty archive lists nothing. Only the pax archives are
  // expected to be read-only.
  const TCase cases[] = {
      {"Tar.PaxLocalHeader.tar", {{"pax/overridden-name.txt", 10, false}, {"second.txt", 2, false}}, true},
      {"Tar.PaxGlobalHeader.tar",
       {{"global-one.txt", 5, false}, {"global-local-override.txt", 6, false}, {"global-three.txt", 5, false}},
       true},
      {"Tar.Empty.tar", {}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    TArcUnZipper unzipper;
    Open(unzipper, Win(fs::path(CorpusFolder()) / c.File));
    EXPECT_EQ(ListOf(unzipper), c.Expected);
    // The read-only check runs only when the opened archive object is a TArcTarArchive. With any
    // other type it is skipped without failing.
    if (auto* tar = dynamic_cast<codecs::TArcTarArchive*>(unzipper.Archive())) {
      EXPECT_EQ(tar->ArchReadOnly(), c.ReadOnly);
    }
    unzipper.ExtractFiles("*.*");
    EXPECT_TRUE(failures.empty());
    // Each extracted file must have exactly the size the listing reported.
    for (const TListed& l : c.Expected) EXPECT_EQ(fs::file_size(out / l.Name), static_cast<uintmax_t>(l.Size));
  }
  TArcUnZipper unzipper;
  Open(unzipper, Win(fs::path(CorpusFolder()) / "Tar.LongPathsWithLongNameExtension.tar"));
  ASSERT_EQ(unzipper.Count(), 19);
  // longDir is 127 characters, so "…/Bar.php" is 134 and overflows the 100-byte ustar name field.
  // The name can only come from the long-name extension.
  EXPECT_EQ(unzipper.Items(16)->FileName(), longDir + "Bar.php");
  EXPECT_EQ(unzipper.Items(18)->FileName(), "a.txt");
  unzipper.ExtractFiles("*.*");
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(fs::file_size(out / (longDir + "Foo.php")), 1u);
}

TEST_F(TarTest, GnuTarFormats) {
  // Without GNU tar on the path, the test is skipped rather than failed.
  if (!HaveTool("tar")) GTEST_SKIP() << "GNU tar missing";
  const std::string longName = std::string(150, 'n') + ".txt";
  MakeSource({{"dir/", ""},
              {"dir/a.txt", "alpha\n"},
              {"dir/big.bin", TextBytes(70000)},
              {"deep/" + std::string(120, 'p') + "/x.txt", "deep\n"},
              {longName, "long\n"}});
  // "link" is a relative symbolic link, and "hard" is a hard link to the same file. Because "dir"
  // is listed before "hard" in the tar command, a.txt is archived first.
  ASSERT_TRUE(RunShell("cd " + ShellQuote((tmp / "src").string()) + " && ln -s dir/a.txt link && ln dir/a.txt hard"));
  std::string why;
  WriteFile(tmp / "probe-target", "x");
  // The probe decides which symbolic-link outcome is expected. If the platform or user cannot
  // plant a link, a copy of the target is expected instead.
  const bool linksWork = PlantFileLink(tmp / "probe-target", tmp / "probe-link", &why);
  struct TCase {
    const char* Format;
    bool LongNames;
  };
  // v7 and ustar get only the short members. The 154-character long name has no slash, so it
  // cannot be split into a ustar prefix. The gnu, posix and oldgnu formats must carry it and the
  // 131-character deep path.
  for (const TCase c : {TCase{"v7", false}, TCase{"ustar", false}, TCase{"gnu", true}, TCase{"posix", true},
                        TCase{"oldgnu", true}}) {
    SCOPED_TRACE(c.Format);
    // Each format writes its own archive and extracts into out/<format>, so results from earlier
    // iterations cannot satisfy later checks.
    const fs::path tarFile = tmp / (std::string(c.Format) + ".tar");
    const std::string members = c.LongNames ? "dir link hard deep " + longName : "dir link hard";
    ASSERT_TRUE(RunQuiet("tar --format=" + std::string(c.Format) + " -cf " + ShellQuote(tarFile.string()) + " -C " +
                         ShellQuote((tmp / "src").string()) + " " + members));
    const fs::path dest = out / c.Format;
    fs::create_directories(dest);
    TArcUnZipper unzipper;
    Open(unzipper, Win(tarFile));
    unzipper.SetBaseDirectory(Win(dest));
    unzipper.ExtractFiles("*.*");
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadFile(dest / "dir/a.txt"), "alpha\n");
    EXPECT_EQ(ReadFile(dest / "dir/big.bin"), TextBytes(70000));
    // The symbolic link stays inside, so it is made (where no link can be made, a copy of
    // the member it names stands in); the hard link gets the content.
    if (linksWork) {
      EXPECT_TRUE(fs::is_symlink(dest / "link"));
      EXPECT_EQ(fs::read_symlink(dest / "link"), "dir/a.txt");
    } else {
      EXPECT_EQ(ReadFile(dest / "link"), "alpha\n");
    }
    EXPECT_EQ(ReadFile(dest / "hard"), "alpha\n");
    if (c.LongNames) {
      EXPECT_EQ(ReadFile(dest / longName), "long\n");
      EXPECT_EQ(ReadFile(dest / "deep" / std::string(120, 'p') / "x.txt"), "deep\n");
    }
    unzipper.TagItems("*.*");
    unzipper.TestTaggedItems();
    EXPECT_TRUE(failures.empty());
  }
}

TEST_F(TarTest, PythonPaxLongAndUtf8Names) {
  if (!HaveTool("python3")) GTEST_SKIP();
  // The name is 96 + 1 + 103 = 200 characters. It is too long for name plus prefix in plain ustar,
  // so Python must emit a pax path record.
  const std::string name200 = std::string(96, 'a') + "/" + std::string(103, 'b');
  const std::string utf8 = "d\xc3\xa9j\xc3\xa0/\xe6\x97\xa5\xe6\x9c\xac.txt";
  const fs::path tarFile = tmp / "py.tar";
  const std::string script =
      "import tarfile,io,sys\n"
      "t=tarfile.open(sys.argv[1],'w',format=tarfile.PAX_FORMAT)\n"
      "for n,d in (('" + name200 + "',b'two hundred'),(sys.argv[2],b'utf8'*300)):\n"
      "  i=tarfile.TarInfo(n);i.size=len(d);i.mtime=1700000000;t.addfile(i,io.BytesIO(d))\n"
      "t.close()\n";
  WriteFile(tmp / "mk.py", script);
  // The UTF-8 name reaches Python through argv, not through the script text.
  ASSERT_TRUE(RunShell("python3 " + ShellQuote((tmp / "mk.py").string()) + " " + ShellQuote(tarFile.string()) +
                       " " + ShellQuote(utf8)));
  TArcUnZipper unzipper;
  Open(unzipper, Win(tarFile));
  ASSERT_EQ(unzipper.Count(), 2);
  EXPECT_EQ(unzipper.Items(0)->FileName(), name200);
  EXPECT_EQ(unzipper.Items(1)->FileName(), utf8);
  unzipper.ExtractFiles("*.*");
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(ReadFile(out / name200), "two hundred");
  EXPECT_EQ(fs::file_size(out / Utf8Path(utf8)), 1200u);
}

// Hand-made headers: the checksum is filled in last.
std::string TarHeader(const std::string& name, char flag, const std::string& sizeField,
                      const std::string& linkName = "", const std::string& prefix = "") {
  // Fields sit at their ustar offsets: name 0, mode 100, size 124, mtime 136, type 156, link name
  // 157, magic 257, version 263, prefix 345. Callers keep each string within its field, since
  // replace would otherwise spill into the next field.
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  h.replace(100, 7, "0000644");
  h.replace(124, sizeField.size(), sizeField);
  h.replace(136, 11, "14222222222");
  h[156] = flag;
  h.replace(157, linkName.size(), linkName);
  // The explicit length of 6 keeps the trailing NUL of the magic. Constructing from the bare
  // literal would stop at that NUL and copy only 5 bytes.
  h.replace(257, 6, std::string("ustar\0", 6));
  h.replace(263, 2, "00");
  h.replace(345, prefix.size(), prefix);
  // SealTarHeader runs last because the checksum covers every other byte of the header.
  SealTarHeader(h);
  return h;
}

std::string Padded(std::string data) {
  // Rounds up to whole 512-byte blocks: 10 bytes become 512, 512 stay 512 and 0 stays 0.
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return data;
}

TEST_F(TarTest, HeaderEdgeCases) {
  // A size field of spaces, digits and a space; the ustar prefix; a base-256 size.
  std::string base256(12, '\0');
  // A set high bit in the first byte marks the size as base-256. The remaining bytes are read
  // big-endian, so a last byte of 3 gives a size of 3.
  base256[0] = static_cast<char>(0x80);
  base256[11] = 3;
  // The octal field "     12 " gives 1×8+2 = 10, the length of "0123456789". The prefix "dir" is
  // joined to "f" as "dir/f". The two trailing zero blocks end the archive.
  const std::string tar = TarHeader("f", '0', "     12 ", "", "dir") + Padded("0123456789") +
                          TarHeader("g", '0', base256) + Padded("abc") + std::string(1024, '\0');
  TArcUnZipper unzipper;
  Open(unzipper, Make("edge.tar", tar));
  ASSERT_EQ(unzipper.Count(), 2);
  EXPECT_EQ(ListOf(unzipper)[0], (TListed{"dir/f", 10, false}));
  EXPECT_EQ(ListOf(unzipper)[1], (TListed{"g", 3, false}));
  unzipper.ExtractFiles("*.*");
  EXPECT_EQ(ReadFile(out / "dir/f"), "0123456789");
  EXPECT_EQ(ReadFile(out / "g"), "abc");
  EXPECT_EQ(codecs::OctalToInt("     12 "), 10);
  // A field made only of spaces reads as 0.
  EXPECT_EQ(codecs::OctalToInt("        "), 0);
}

TEST_F(TarTest, NamesAndLinksStayInsideTheBaseFolder) {
  const std::string tar = TarHeader("ok.txt", '0', "2") + Padded("ok") + TarHeader("../escape.txt", '0', "3") + Padded("bad") +
                          TarHeader("/abs.txt", '0', "3") + Padded("abs") +
                          TarHeader("up", '2', "0", "../../outside") +
                          TarHeader("up/through.txt", '0', "3") + Padded("lnk") + std::string(1024, '\0');
  TArcUnZipper unzipper;
  Open(unzipper, Make("evil.tar", tar));
  // The link that climbs out is refused as unsafe, so "up" is an ordinary folder for the
  // last item, and nothing lands outside.
  std::vector<std::pair<std::string, int32_t>> failed;
  unzipper.OnProcessItemFailure = [&](TArcBaseBrowser*, TArcArchiveItem* item, TArcProcessType, TArcErrorClass,
                                      int32_t code) { failed.emplace_back(item->FileName(), code); };
  unzipper.ExtractFiles("*.*");
  // The symbolic link "up" targets "../../outside" and must be reported with kArcUnsafePath.
  EXPECT_NE(std::find(failed.begin(), failed.end(), std::make_pair(std::string("up"), int32_t{kArcUnsafePath})),
            failed.end());
  EXPECT_EQ(ReadFile(out / "up/through.txt"), "lnk");
  EXPECT_FALSE(fs::exists(tmp / "escape.txt"));
  EXPECT_FALSE(fs::exists(tmp / "outside"));
  EXPECT_FALSE(fs::is_symlink(out / "up"));
  EXPECT_EQ(ReadFile(out / "ok.txt"), "ok");
  // Every path left under tmp must start with "out" or be the archive itself. That covers the ".."
  // and absolute names as well as the link.
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(tmp.Native()))) {
    const std::string rel = fs::relative(entry.path(), fs::path(tmp.Native())).string();
    EXPECT_TRUE(rel.rfind("out", 0) == 0 || rel == "evil.tar") << rel;
  }
}

TEST_F(TarTest, DamagedArchives) {
  // A bad checksum fails the test of that item; a truncated item fails its extraction.
  std::string tar = TarHeader("a.txt", '0', "5") + Padded("hello") + TarHeader("bad.txt", '0', "1") + Padded("z") +
                    TarHeader("b.txt", '0', "2000") + "short";
  // The second header starts at 1024, after the first header and the block holding "hello". Byte
  // 40 lies in its name field, so the stored checksum no longer matches.
  tar[1024 + 40] = 'x';  // breaks the second checksum
  TArcUnZipper unzipper;
  Open(unzipper, Make("bad.tar", tar));
  // The damaged header still counts as a member. The checksum is enforced only when that item is
  // tested.
  ASSERT_EQ(unzipper.Count(), 3);
  EXPECT_NO_THROW(unzipper.TestAt(0));
  EXPECT_THROW(unzipper.TestAt(1), EArcTarException);
  // "2000" is octal for 1024 bytes, but only the 5 bytes of "short" follow. Extraction must fail
  // exactly once and leave no partial file.
  unzipper.ExtractFiles("b.txt");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_FALSE(fs::exists(out / "b.txt"));

  TArcUnZipper corpus;
  Open(corpus, Win(fs::path(CorpusFolder()) / "TarCorrupted.tar"));
  // For the corrupted corpus, the only requirements are at least one listed item and an extraction
  // that returns.
  EXPECT_GT(corpus.Count(), 0);
  corpus.ExtractFiles("*.*");
}

TEST(TarProbe, AnswersOnlyForPassingChecksums) {
  rtl::TMemoryStream good;
  const std::string h = TarHeader("x", '0', "0");
  good.WriteBuffer(h.data(), 512);
  good.Seek(0, rtl::soBeginning);
  // The probe must identify a header whose checksum passes and restore position 0, so reading
  // starts from the first header.
  EXPECT_EQ(ProbeTar(good), atTar);
  EXPECT_EQ(good.Position(), 0);
  rtl::TMemoryStream shortStream;
  shortStream.WriteBuffer(h.data(), 100);
  shortStream.Seek(0, rtl::soBeginning);
  // A 100-byte stream is shorter than one header and must not be taken as tar.
  EXPECT_EQ(ProbeTar(shortStream), atUnknown);
}

}  // namespace
}  // namespace qelvo::unzip::test
