// Tar members that are more than a file, and tar damage: hard and symbolic links, sparse
// files, type flags, pax records, damaged headers and data, the end of the archive, and a
// later member replacing an earlier one. Each table row is a small archive made by hand
// (or by GNU tar where its output is the point) and what the extraction must leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "codecs/tar_archive.h"
#include "tests/support/links.h"
#include "tests/unzip/test_support.h"
#include "unzip/unzipper.h"

namespace qelvo::unzip::test {
namespace {

using namespace archive;

// A header block with its checksum; sizeField replaces the octal size when given.
std::string MemberHeader(const std::string& name, char flag, int64_t size, const std::string& link = "",
                         const std::string& sizeField = "") {
  // One 512-byte block of NULs, so every field not written below ends in NUL and unused bytes stay
  // zero. Each replace swaps an equal length, so the size stays 512. The name must fit its
  // 100-byte field, since the mode is written at offset 100 afterwards.
  std::string h(512, '\0');
  h.replace(0, name.size(), name);
  h.replace(100, 7, "0000644");
  char field[16];
  // Eleven octal digits, with the twelfth byte left NUL: size 5 gives "00000000005" and 2000 gives
  // "00000003720". Eleven digits reach 8589934591.
  std::snprintf(field, sizeof field, "%011llo", static_cast<long long>(size));
  // A given sizeField goes in verbatim and replaces only its own length. This lets cases write
  // twelve 0xff bytes or a non-number such as "12x45678901".
  const std::string sf = sizeField.empty() ? std::string(field) : sizeField;
  h.replace(124, sf.size(), sf);
  // The same modification-time field goes into every header, so headers differ only in the fields
  // the caller passes.
  h.replace(136, 11, "14222222222");
  // Type flag byte: '0' regular file, '1' hard link, '2' symbolic link, '5' folder. Cases also
  // pass unknown and vendor letters here.
  h[156] = flag;
  // Link target at offset 157; an empty link writes nothing and the field stays NUL.
  h.replace(157, link.size(), link);
  // Magic and version at 257. The string is built with length 8 because the literal holds a NUL,
  // and a plain char pointer would stop there and drop the "00".
  h.replace(257, 8,
            std::string("ustar\0"
                        "00",
                        8));
  // Sealed last because the checksum covers the whole block; a byte changed afterwards, as in
  // DamageIsNeverTheEnd, makes the header fail its check.
  SealTarHeader(h);
  return h;
}

std::string Blocks(std::string data) {
  // Pads to whole 512-byte blocks with NULs: 5 bytes become 512, 512 stay 512, 513 become 1024.
  // Empty data stays empty, so a zero-size member has no data block.
  data.resize((data.size() + 511) / 512 * 512, '\0');
  return data;
}

std::string Member(const std::string& name, const std::string& data, char flag = '0') {
  // The header records the unpadded length, so the reader has to skip the padding itself.
  return MemberHeader(name, flag, static_cast<int64_t>(data.size())) + Blocks(data);
}

// "length key=value\n" records, the length counting itself.
std::string PaxRecords(const std::vector<std::pair<std::string, std::string>>& records) {
  std::string out;
  for (const auto& [key, value] : records) {
    const std::string rest = " " + key + "=" + value + "\n";
    // The length counts its own decimal digits, so it is found by iterating. For the rest "
    // size=3\n" (8 bytes) the guess 9 holds at once, giving "9 size=3\n". For a 98-byte rest the
    // guess 99 moves to 100, then to 101, which holds.
    size_t length = rest.size() + 1;
    while (std::to_string(length).size() + rest.size() != length) length = std::to_string(length).size() + rest.size();
    out += std::to_string(length) + rest;
  }
  return out;
}

// Every extended header gets the same placeholder name. 'x' applies to the next member only, 'g'
// to every member after it.
std::string PaxMember(const std::string& records, char flag = 'x') { return Member("./PaxHeaders/x", records, flag); }

// Two zero blocks, the end-of-archive marker.
const std::string kEnd(1024, '\0');

// Whether this system lets the tests' user make symbolic links in dir (Wine cannot).
bool SymbolicLinksWork(const fs::path& dir, std::string* why) {
  WriteFile(dir / "probe-target", "x");
  // why receives the reason when the link cannot be made.
  const bool ok = PlantFileLink(dir / "probe-target", dir / "probe-link", why);
  // Both probe files are removed so the probe leaves nothing in the folder.
  fs::remove(dir / "probe-link");
  fs::remove(dir / "probe-target");
  return ok;
}

// One run over an archive: what was extracted, which items failed and why, the warnings.
struct TTarRun {
  std::vector<std::string> Failed;    // "name: message"
  std::vector<std::string> Warnings;  // "name: message" ("" for the archive)
};

class TarMembersTest : public TExtractTest {
 protected:
  // Extracts everything (or tests it) and records the failures and warnings.
  TTarRun Run(const std::string& tar, bool test = false, const std::string& file = "t.tar", int64_t maxHoles = -1) {
    TTarRun run;
    TArcUnZipper unzipper;
    unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
    unzipper.SetTarAutoHandle(true);
    unzipper.OnItemFailureReport = [&](TArcBaseBrowser*, TArcArchiveItem* item, const TArcItemFailure& f) {
      // Each failure becomes "name: message [code]", so rows can match the error code as well as
      // the words.
      run.Failed.push_back(item->FileName() + ": " + f.Message + " [" + std::to_string(f.ErrorCode) + "]");
    };
    unzipper.OnWarning = [&](TArcBaseBrowser*, TArcArchiveItem* item, const std::string& message) {
      // A warning without an item belongs to the archive and reads ": message", which is why
      // archive-level rows start with ": ".
      run.Warnings.push_back((item ? item->FileName() : std::string()) + ": " + message);
    };
    unzipper.SetFileName(Make(file, tar));
    unzipper.SetBaseDirectory(Win(out));
    // The limit is set only when one is asked for. The reference dynamic_cast throws std::bad_cast
    // if the opened archive is not a tar.
    if (maxHoles >= 0) dynamic_cast<codecs::TArcTarArchive&>(*unzipper.Archive()).SetMaxSparseHoles(maxHoles);
    if (test) unzipper.TestFiles("*.*");
    else unzipper.ExtractFiles("*.*");
    return run;
  }
  struct TCase {
    const char* Name;
    std::string Tar;
    std::map<std::string, std::string> Tree;  // what out/ holds afterwards
    std::vector<std::string> FailedWith;      // a text each failure must show, in order
    // Defaults to none, so most rows give only four fields.
    std::vector<std::string> WarnedWith = {};
  };
  // Each case into an empty out/: the tree it leaves and its failures; with test set,
  // the test's failures (and an empty tree).
  void Check(const std::vector<TCase>& cases, bool test = false) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      // Each case starts from an empty out/ because Run does not clear it and Tree lists
      // everything below it.
      fs::remove_all(out);
      fs::create_directories(out);
      const TTarRun r = Run(c.Tar, test);
      const std::map<std::string, std::string> nothing;
      EXPECT_EQ(Tree(), test ? nothing : c.Tree);
      // A failed ASSERT returns from Check itself, so a wrong failure count also skips the
      // remaining cases of that call.
      ASSERT_EQ(r.Failed.size(), c.FailedWith.size()) << ::testing::PrintToString(r.Failed);
      for (size_t i = 0; i < c.FailedWith.size(); ++i)
        EXPECT_NE(r.Failed[i].find(c.FailedWith[i]), std::string::npos) << r.Failed[i];
      // Warnings are compared only when extracting.
      if (test) continue;
      ASSERT_EQ(r.Warnings.size(), c.WarnedWith.size()) << ::testing::PrintToString(r.Warnings);
      for (size_t i = 0; i < c.WarnedWith.size(); ++i)
        EXPECT_NE(r.Warnings[i].find(c.WarnedWith[i]), std::string::npos) << r.Warnings[i];
    }
  }
  // Every regular file below out, with its content; links as "-> target".
  std::map<std::string, std::string> Tree() {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
      const std::string rel = e.path().lexically_relative(out).generic_string();
      // symlink_status looks at the link itself, so a link to a folder is listed as "-> target"
      // rather than as a folder. The iterator follows no links by default, so it does not descend
      // through one.
      if (fs::is_symlink(e.symlink_status())) tree[rel] = "-> " + fs::read_symlink(e.path()).generic_string();
      else if (e.is_directory()) tree[rel + "/"] = "";
      else tree[rel] = ReadFile(e.path());
    }
    return tree;
  }
};

TEST_F(TarMembersTest, HardLinksCarryTheContentOfTheMemberTheyName) {
  // The target is looked up among members already read, after "./" is dropped and through a chain
  // of links, and the link gets that member's content. A target not read yet fails the link. A
  // link member with a size of its own is written from its own data.
  Check({
      {"link to an earlier member",
       Member("a.txt", "hello") + MemberHeader("h.txt", '1', 0, "a.txt") + kEnd,
       {{"a.txt", "hello"}, {"h.txt", "hello"}},
       {}},
      {"link through ./ and a chain of links",
       Member("./d/a.txt", "hello") + MemberHeader("h1", '1', 0, "d/a.txt") + MemberHeader("h2", '1', 0, "./h1") + kEnd,
       {{"d/", ""}, {"d/a.txt", "hello"}, {"h1", "hello"}, {"h2", "hello"}},
       {}},
      {"link to a member that is not there",
       MemberHeader("h.txt", '1', 0, "nothere.txt") + Member("b", "b") + kEnd,
       {{"b", "b"}},
       {"h.txt: the hard link's target \"nothere.txt\" is not an earlier member"}},
      {"link to a later member",
       MemberHeader("h.txt", '1', 0, "a.txt") + Member("a.txt", "hello") + kEnd,
       {{"a.txt", "hello"}},
       {"h.txt: the hard link's target"}},
      {"link with a body of its own (pax)",
       Member("a.txt", "hello") + Member("h.txt", "own", '1') + kEnd,
       {{"a.txt", "hello"}, {"h.txt", "own"}},
       {}},
      {"link that claims a body it does not have",
       Member("a.txt", "hello") + MemberHeader("h.txt", '1', 1000, "a.txt") + std::string(100, 'x'),
       {{"a.txt", "hello"}},
       {"h.txt: the member's data runs past the end of the archive"}},
  });
  // -t finds the same faults.
  Check(
      {{"test: missing target", MemberHeader("h.txt", '1', 0, "nothere.txt") + kEnd, {}, {"is not an earlier member"}},
       {"test: body missing",
        Member("a.txt", "hello") + MemberHeader("h.txt", '1', 1000, "a.txt") + "x",
        {},
        {"runs past the end"}}},
      true);
}

TEST_F(TarMembersTest, SymbolicLinksOnlyInsideTheBaseFolder) {
  std::string why;
  // Skipped rather than failed where the platform refuses links.
  if (!SymbolicLinksWork(fs::path(tmp.Native()), &why)) GTEST_SKIP() << "no symbolic links here: " << why;
  // A target is resolved from the link's own folder: "d/root" -> ".." lands on the base folder
  // itself and is allowed, while "d/deep" -> "../../x" ends one level above it. A path that passes
  // through an earlier link fails, whether it is another link's target or a member written under
  // that link.
  Check({
      {"link to a file beside it",
       MemberHeader("d/", '5', 0) + Member("d/a.txt", "ok") + MemberHeader("d/l", '2', 0, "a.txt") +
           MemberHeader("up", '2', 0, "d/../d/a.txt") + kEnd,
       {{"d/", ""}, {"d/a.txt", "ok"}, {"d/l", "-> a.txt"}, {"up", "-> d/../d/a.txt"}},
       {}},
      {"link to the base folder itself",
       MemberHeader("d/", '5', 0) + MemberHeader("d/root", '2', 0, "..") + kEnd,
       {{"d/", ""}, {"d/root", "-> .."}},
       {}},
      {"links that leave the base folder",
       MemberHeader("l", '2', 0, "../outside") + MemberHeader("abs", '2', 0, "/etc/passwd") +
           MemberHeader("d/", '5', 0) + MemberHeader("d/deep", '2', 0, "../../x") + kEnd,
       {{"d/", ""}},
       {"l: the link's target \"../outside\" leaves the base folder [30]",
        "abs: the link's target \"/etc/passwd\" is absolute [30]",
        "d/deep: the link's target \"../../x\" leaves the base folder [30]"}},
      {"a link through another link",
       MemberHeader("d/", '5', 0) + MemberHeader("d/root", '2', 0, "..") + MemberHeader("x", '2', 0, "d/root/../..") +
           kEnd,
       {{"d/", ""}, {"d/root", "-> .."}},
       {"x: the link's target \"d/root/../..\" passes through another link [30]"}},
      {"a write through a link made before",
       MemberHeader("d/", '5', 0) + MemberHeader("l", '2', 0, "d") + Member("l/through.txt", "no") + kEnd,
       {{"d/", ""}, {"l", "-> d"}},
       {"l/through.txt: Item path leaves the base folder [30]"}},
      {"a link replaces an earlier file",
       Member("a", "old") + Member("b", "b") + MemberHeader("a", '2', 0, "b") + kEnd,
       {{"a", "-> b"}, {"b", "b"}},
       {}},
  });
}

TEST_F(TarMembersTest, ZipItemsWithALinkModeAreLinks) {
  std::string why;
  if (!SymbolicLinksWork(fs::path(tmp.Native()), &why)) GTEST_SKIP() << "no symbolic links here: " << why;
  TZipEntry inside = StoredEntry("l", "d/a.txt");
  // Unix mode 0120777, a symbolic link with all permissions, sits in the high 16 bits of the
  // external attributes. The stored data is the link target.
  inside.ExternalAttributes = 0120777u << 16;
  TZipEntry outside = StoredEntry("bad", "../../etc/passwd");
  outside.ExternalAttributes = 0120777u << 16;
  TZipEntry dosHost = StoredEntry("plain", "d/a.txt");  // the mode counts only from a Unix host
  dosHost.ExternalAttributes = 0120777u << 16;
  // A high byte of 0 names an MS-DOS host, so the mode is ignored and the item is written as a
  // regular file whose content is the target text.
  dosHost.VersionMadeBy = 0x0014;
  const std::string zip = BuildZip({FolderEntry("d/"), StoredEntry("d/a.txt", "ok"), inside, outside, dosHost});
  std::vector<TItemFailure> failed;
  ExtractAsInstaller(Make("links.zip", zip), Win(out), &failed);
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{
                        {"d/", ""}, {"d/a.txt", "ok"}, {"l", "-> d/a.txt"}, {"plain", "d/a.txt"}}));
  ASSERT_EQ(failed.size(), 1u);
  // Only the link leaving the base folder fails; the DOS-host item comes out as a plain file.
  EXPECT_EQ(failed[0], (TItemFailure{"bad", ptExtract, ecArchive, kArcUnsafePath}));
}

TEST_F(TarMembersTest, TypeFlagsAndVendorHeaders) {
  // A member hiding in the data of an unknown type must stay data.
  const std::string hidden = Member("hidden.txt", "bad") + std::string(20, 'A');
  // Only 'z' and '7' are written as files, so the header inside hidden stays plain bytes of z.txt.
  // FIFOs, devices and 'M' continuations are each skipped with a warning, and 'A', 'E' and 'Q' are
  // read as metadata with no file and no warning. The dump literal converts to std::string at its
  // first NUL, so only "Yfile" is stored.
  Check({
      {"unknown flag: a regular file",
       Member("z.txt", hidden, 'z') + Member("after.txt", "ok") + kEnd,
       {{"z.txt", hidden}, {"after.txt", "ok"}},
       {}},
      {"contiguous file", Member("c.txt", "cont", '7') + kEnd, {{"c.txt", "cont"}}, {}},
      {"FIFO, devices and a multivolume continuation are skipped",
       MemberHeader("fifo", '6', 0) + MemberHeader("chr", '3', 0) + MemberHeader("blk", '4', 0) +
           Member("part", hidden, 'M') + Member("after.txt", "ok") + kEnd,
       {{"after.txt", "ok"}},
       {},
       {"fifo: FIFO skipped", "chr: character device skipped", "blk: block device skipped",
        "part: GNU multivolume continuation skipped"}},
      {"Solaris ACL and other vendor headers are metadata",
       Member("acl", "user::rw-\n", 'A') + Member("xattr", hidden, 'E') + Member("f.txt", "ok") +
           Member("q", "vendor", 'Q') + Member("g.txt", "ok") + kEnd,
       {{"f.txt", "ok"}, {"g.txt", "ok"}},
       {}},
      {"GNU dump folder",
       Member("dump/", "Yfile\0\0", 'D') + Member("dump/file", "in") + kEnd,
       {{"dump/", ""}, {"dump/file", "in"}},
       {}},
      {"a V7 folder marked by its slash",
       Member("v7dir/", "") + Member("v7dir/f", "f") + kEnd,
       {{"v7dir/", ""}, {"v7dir/f", "f"}},
       {}},
  });
}

TEST_F(TarMembersTest, PaxRecords) {
  // The record's length counts no newline, and none follows.
  const std::string noNewline = "20 path=from-pax.txt";
  // The global path names every later member, but a per-member empty path cancels it for own.txt
  // only, so next becomes global.txt. The 301-byte path is too long for the header's name field,
  // linkpath overrides "ignored", and size 3 overrides the header's 99. "99 path=x\n" claims more
  // bytes than the record holds. The last record is 1048590 bytes: 7 digits, " path=", 1048576 p's
  // and a newline.
  Check({
      {"last record without its newline",
       PaxMember(noNewline) + Member("x", "ok") + kEnd,
       {{"from-pax.txt", "ok"}},
       {}},
      {"an empty value removes a global one",
       PaxMember(PaxRecords({{"path", "global.txt"}}), 'g') + PaxMember(PaxRecords({{"path", ""}})) +
           Member("own.txt", "ok") + Member("next", "n") + kEnd,
       {{"own.txt", "ok"}, {"global.txt", "n"}},
       {}},
      {"linkpath, size and a long name",
       Member("t.txt", "target") +
           PaxMember(
               PaxRecords({{"path", std::string(150, 'p') + "/" + std::string(150, 'q')}, {"linkpath", "t.txt"}})) +
           MemberHeader("l", '1', 0, "ignored") + PaxMember(PaxRecords({{"size", "3"}})) + MemberHeader("s", '0', 99) +
           Blocks("abc") + kEnd,
       {{"t.txt", "target"},
        {std::string(150, 'p') + "/", ""},
        {std::string(150, 'p') + "/" + std::string(150, 'q'), "target"},
        {"s", "abc"}},
       {}},
      {"a malformed record fails its member only",
       PaxMember("99 path=x\n") + Member("first.txt", "no") + Member("second.txt", "ok") + kEnd,
       {{"second.txt", "ok"}},
       {"first.txt: malformed pax extended header at offset 0"}},
      {"a value past its bound fails its member with a message",
       PaxMember(PaxRecords({{"path", std::string(1 << 20, 'p')}})) + Member("first.txt", "no") +
           Member("second.txt", "ok") + kEnd,
       {{"second.txt", "ok"}},
       {"first.txt: the pax extended header at offset 0 holds 1048590 bytes, more than the limit"}},
  });
  // uid, gid and the owner names reach the item.
  TArcUnZipper unzipper;
  // A uid of 4000000 exceeds the 2097151 that seven octal digits hold, so it can arrive only
  // through the pax record. The fractional mtime comes back as whole seconds.
  unzipper.SetFileName(
      Make("owners.tar",
           PaxMember(PaxRecords(
               {{"uid", "4000000"}, {"gid", "12"}, {"uname", "ana"}, {"gname", "loja"}, {"mtime", "1700000000.5"}})) +
               Member("f", "x") + kEnd));
  // Items(0) is "f": the pax header carries its fields but is not an item of its own.
  auto& item = dynamic_cast<codecs::TArcTarItem&>(*unzipper.Items(0));
  EXPECT_EQ(item.FTarItem.uid, 4000000u);
  EXPECT_EQ(item.FTarItem.gid, 12u);
  EXPECT_EQ(item.FTarItem.UsrName, "ana");
  EXPECT_EQ(item.FTarItem.GrpName, "loja");
  EXPECT_EQ(item.FTarItem.ModTime, 1700000000);
}

TEST_F(TarMembersTest, DamageIsNeverTheEnd) {
  std::string badSum = Member("a.txt", "hello") + Member("b.txt", "z") + Member("c.txt", "ok") + kEnd;
  // Offset 1024 is b.txt's header, after a.txt's header and its one data block. Byte 40 lies in
  // the name field past "b.txt", so only the checksum stops matching.
  badSum[1024 + 40] = 'x';
  // Twelve 0xff bytes set the base-256 marker bit and read as a negative number.
  std::string negative = MemberHeader("neg.txt", '0', 0, "", std::string(12, '\xff')) + Blocks("x") + kEnd;
  const std::string longName(300, 'n');
  // The long-name header promises 301 bytes of name, but only 200 follow before the archive ends.
  const std::string cutChain = MemberHeader("././@LongLink", 'L', 301) + longName.substr(0, 200);
  // A damaged member fails alone and the walk continues. "short" leaves 2000 - 5 = 1995 bytes
  // missing. A single zero block followed by more headers is warned about and passed over. One
  // zero block at the very end closes the archive without a warning, and no end blocks at all is
  // only a warning.
  const std::vector<TCase> cases = {
      {"bad checksum: that member fails, the walk goes on",
       badSum,
       {{"a.txt", "hello"}, {"c.txt", "ok"}},
       {"b.txt: tar header checksum mismatch at offset 1024 [220]"}},
      {"data past the end",
       Member("a.txt", "hello") + MemberHeader("b.txt", '0', 2000) + "short",
       {{"a.txt", "hello"}},
       {"b.txt: the member's data runs past the end of the archive (1995 bytes missing)"}},
      {"cut inside a long-name chain",
       Member("a.txt", "hello") + cutChain,
       {{"a.txt", "hello"}},
       {"the archive ends inside the header chain of the member at offset 1024"}},
      {"negative base-256 size",
       negative,
       {},
       {"neg.txt: the tar header at offset 0 has a size field that is no number"}},
      {"garbage size with a valid checksum",
       MemberHeader("g", '0', 0, "", "12x45678901") + Blocks("x") + kEnd,
       {},
       {"g: the tar header at offset 0 has a size field that is no number"}},
      {"a header cut short",
       Member("a.txt", "hello") + std::string(300, 'h'),
       {{"a.txt", "hello"}},
       {"the archive ends inside a tar header at offset 1024"}},
      {"a lone zero block does not end the archive",
       Member("a.txt", "hello") + std::string(512, '\0') + Member("after.txt", "ok") + kEnd,
       {{"a.txt", "hello"}, {"after.txt", "ok"}},
       {},
       {": a lone zero block at offset 1024"}},
      {"the end after one zero block", Member("a.txt", "hello") + std::string(512, '\0'), {{"a.txt", "hello"}}, {}},
      {"no end blocks at all",
       Member("a.txt", "hello"),
       {{"a.txt", "hello"}},
       {},
       {": the archive ends without its end-of-archive blocks"}},
  };
  Check(cases);
  // The same rows in test mode: the failures must match, the tree stays empty, and warnings are
  // not compared.
  Check(cases, true);
}

TEST_F(TarMembersTest, CorpusLinksAndSparseFile) {
  std::string why;
  if (!SymbolicLinksWork(fs::path(tmp.Native()), &why)) GTEST_SKIP() << "no symbolic links here: " << why;
  // s2 should be 200000 bytes, all NUL except "head" at the start and "tail" at the end.
  std::string sparse(200000, '\0');
  sparse.replace(0, 4, "head");
  sparse.replace(199996, 4, "tail");
  // Both archives go into the same out/, so the final tree holds the files of both.
  for (const char* file : {"Tar.links.tar", "Tar.sparse.pax10.tar"}) {
    TArcUnZipper unzipper;
    unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
    unzipper.OnItemFailureReport = [&](TArcBaseBrowser*, TArcArchiveItem* item, const TArcItemFailure& failure) {
      ADD_FAILURE() << item->FileName() << ": " << failure.Message;
    };
    unzipper.SetFileName(Win(fs::path(CorpusFolder()) / file));
    unzipper.SetBaseDirectory(Win(out));
    // Each archive is extracted and then tested, and the failure hook turns any failure in either
    // step into a test failure.
    unzipper.ExtractFiles("*.*");
    unzipper.TestFiles("*.*");
  }
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"target.txt", "linked content\n"},
                                                        {"sym", "-> target.txt"},
                                                        {"hard", "linked content\n"},
                                                        {"d/", ""},
                                                        {"d/up", "-> ../target.txt"},
                                                        {"s2", sparse}}));
}

TEST_F(TarMembersTest, ANameOnlyWindowsRefusesSaysSo) {
  // The colon in "a:b.txt" fails that member alone. "c:\x.txt" fails as leaving the base folder.
  Check({{"drive-relative name", Member("a:b.txt", "x") + Member("b", "b") + kEnd, {{"b", "b"}},
          {"a:b.txt: Item name is not valid on Windows [31]"}},
         {"a name from a drive's root is unsafe", Member("c:\\x.txt", "x") + kEnd, {}, {"c:\\x.txt: Item path leaves the base folder [30]"}}});
}

TEST_F(TarMembersTest, ALaterMemberReplacesAnEarlierOne) {
  // A file is replaced by a later folder of its name, and an empty folder by a later file. A
  // folder holding files stays, and the file member fails.
  Check({
      {"a file, then a folder of that name",
       Member("x", "old") + MemberHeader("x/", '5', 0) + Member("x/in.txt", "in") + kEnd,
       {{"x/", ""}, {"x/in.txt", "in"}},
       {}},
      {"a folder, then a file of that name",
       MemberHeader("y/", '5', 0) + Member("y", "file") + kEnd,
       {{"y", "file"}},
       {}},
      {"a folder with content stays",
       MemberHeader("z/", '5', 0) + Member("z/in", "in") + Member("z", "file") + kEnd,
       {{"z/", ""}, {"z/in", "in"}},
       {"z: "}},
  });
}

// An old GNU sparse header: fragments (offset, size) in the header, real size, no
// extension blocks.
std::string GnuSparseHeader(const std::string& name, const std::vector<std::pair<int64_t, int64_t>>& map,
                            int64_t stored, int64_t realSize) {
  // MemberHeader has already sealed the block. The sparse fields below change it, so it is sealed
  // again at the end.
  std::string h = MemberHeader(name, 'S', stored);
  // 11 digits and a NUL, or all 12 bytes digits for a larger number.
  auto number = [&](size_t at, int64_t value) {
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%011llo", static_cast<long long>(value));
    // n is the number of digits written. Most values give 11 and leave the NUL, but 60 << 30 =
    // 64424509440 is 740000000000 in octal, 12 digits that fill the field.
    h.replace(at, static_cast<size_t>(n), digits);
  };
  // Old GNU entries start at 386, 24 bytes each (offset, then size), and four fit before byte 482.
  // Callers pass at most four, and the extension flag at 482 stays NUL.
  for (size_t i = 0; i < map.size(); ++i) {
    number(386 + i * 24, map[i].first);
    number(386 + i * 24 + 12, map[i].second);
  }
  // The real size at 483 is the full length with holes. The stored size given to MemberHeader
  // counts only fragment data.
  number(483, realSize);
  // The old GNU magic ("ustar", two spaces, a NUL), again built with an explicit length of 8.
  h.replace(257, 8, std::string("ustar  \0", 8));
  SealTarHeader(h);
  return h;
}

TEST_F(TarMembersTest, SparseMembersAreRestoredWithTheirHoles) {
  if (!HaveTool("tar")) GTEST_SKIP() << "GNU tar missing";
  // Ten fragments: more than the four an old GNU header holds, so extension blocks follow.
  std::string content(3 << 20, '\0');
  // 3 MiB of zeros with ten 5000-byte fragments, every 300000 bytes from 4096. The last fragment
  // ends at 2709096, inside the file.
  for (int i = 0; i < 10; ++i) content.replace(static_cast<size_t>(i) * 300000 + 4096, 5000, TextBytes(5000, i));
  WriteFile(tmp / "src/sparse.bin", content);
  WriteFile(tmp / "src/after.txt", "after");
  struct TFormat {
    const char* Name;
    const char* Options;
  };
  for (const TFormat f : {TFormat{"oldgnu", "--format=oldgnu"}, TFormat{"gnu", "--format=gnu"},
                          TFormat{"pax00", "--format=pax --sparse-version=0.0"},
                          TFormat{"pax01", "--format=pax --sparse-version=0.1"},
                          TFormat{"pax10", "--format=pax --sparse-version=1.0"}}) {
    SCOPED_TRACE(f.Name);
    const fs::path tarFile = tmp / (std::string(f.Name) + ".tar");
    // -S makes GNU tar store the holes, in each format listed.
    ASSERT_TRUE(RunQuiet("tar -S " + std::string(f.Options) + " -cf " + ShellQuote(tarFile.string()) + " -C " +
                         ShellQuote((tmp / "src").string()) + " sparse.bin after.txt"));
    fs::remove_all(out);
    fs::create_directories(out);
    TArcUnZipper unzipper;
    unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
    unzipper.SetFileName(Win(tarFile));
    unzipper.SetBaseDirectory(Win(out));
    ASSERT_EQ(unzipper.Count(), 2);  // the member after the sparse one is not lost
    EXPECT_EQ(unzipper.Items(0)->FileName(), "sparse.bin");
    EXPECT_EQ(unzipper.Items(0)->UncompressedSize(), static_cast<int64_t>(content.size()));
    EXPECT_EQ(unzipper.Items(1)->FileName(), "after.txt");
    unzipper.OnItemFailureReport = [&](TArcBaseBrowser*, TArcArchiveItem* item, const TArcItemFailure& failure) {
      ADD_FAILURE() << item->FileName() << ": " << failure.Message;
    };
    unzipper.ExtractFiles("*.*");
    EXPECT_EQ(ReadFile(out / "sparse.bin"), content);
    EXPECT_EQ(ReadFile(out / "after.txt"), "after");
    unzipper.TestFiles("*.*");
  }

  // The holes are bounded: a member declaring 60 GB fails without touching the disk, and
  // the limit is the caller's to raise.
  const std::string small = GnuSparseHeader("big", {{int64_t{60} << 30, 1}}, 1, (int64_t{60} << 30) + 1) +
                            Blocks("x") + Member("after.txt", "ok") + kEnd;
  fs::remove_all(out);
  fs::create_directories(out);
  TTarRun run = Run(small);
  ASSERT_EQ(run.Failed.size(), 1u);
  // 60 << 30 = 64424509440 bytes of holes, against a default limit of 1 << 30 = 1073741824.
  EXPECT_NE(run.Failed[0].find("big: the sparse file declares 64424509440 bytes of holes, more than the limit of "
                               "1073741824 bytes"),
            std::string::npos)
      << run.Failed[0];
  // after.txt is still written, and nothing of big.
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"after.txt", "ok"}}));
  const std::string threeMiB =
      GnuSparseHeader("mid", {{0, 2}, {3 << 20, 1}}, 3, (3 << 20) + 1) + Blocks("abz") + kEnd;
  // "mid" has a real size of 3145729 with 3 bytes stored, so 3145726 bytes of holes: above a 1 MiB
  // limit (1048576), below 4 MiB (4194304).
  EXPECT_EQ(Run(threeMiB, false, "t.tar", 1 << 20).Failed.size(), 1u);
  EXPECT_TRUE(Run(threeMiB, false, "t.tar", 4 << 20).Failed.empty());
  EXPECT_EQ(fs::file_size(out / "mid"), static_cast<uintmax_t>((3 << 20) + 1));
  // Fragment {0,2} places "ab" at the start and the gap after it reads as zero; "z" lands at
  // offset 3 << 20.
  EXPECT_EQ(ReadFile(out / "mid").substr(0, 3), std::string("ab\0", 3));

  // A map that does not fit its data fails its member.
  Check({{"fragments overlap", GnuSparseHeader("bad", {{0, 4}, {2, 4}}, 8, 10) + Blocks("12345678") + kEnd, {},
          {"bad: the sparse map's fragments overlap"}},
         {"map and data disagree", GnuSparseHeader("bad", {{0, 4}}, 8, 10) + Blocks("12345678") + kEnd, {},
          {"bad: the sparse map places 4 bytes but 8 are stored"}}});
}

TEST_F(TarMembersTest, CompressedContentIsATarOnlyWithARealHeader) {
  if (!HaveTool("bzip2") || !HaveTool("gzip")) GTEST_SKIP();
  // Zeros first, then a member: no empty tar, but one compressed file.
  WriteFile(tmp / "zeros.tar", std::string(10240, '\0') + Member("hidden.txt", "x"));
  ASSERT_TRUE(RunShell("cd " + ShellQuote(tmp.Native()) +
                       " && bzip2 -kc zeros.tar > zeros.tar.bz2 && gzip -nc zeros.tar > zeros.tar.gz"));
  for (const auto& [file, type] : {std::pair{"zeros.tar.bz2", atBzip2}, std::pair{"zeros.tar.gz", atGzip}}) {
    SCOPED_TRACE(file);
    TArcUnZipper unzipper;
    unzipper.SetTarAutoHandle(true);
    unzipper.SetFileName(Win(tmp / file));
    // The type stays the compressor's, not a tar.
    EXPECT_EQ(unzipper.ArchiveType(), type);
    ASSERT_EQ(unzipper.Count(), 1);
    // The single item is the decompressed file, not the member hidden after the zeros.
    EXPECT_NE(unzipper.Items(0)->FileName(), "hidden.txt");
  }
  // bzip2 with trailing bytes: the data is read, the rest ignored with a warning.
  WriteFile(tmp / "small", "small");
  // printf appends the four bytes of "junk" after the bzip2 stream, the count the warning must
  // report.
  ASSERT_TRUE(RunShell("cd " + ShellQuote(tmp.Native()) + " && bzip2 -kc small > small.bz2 && printf 'junk' >> small.bz2"));
  std::vector<std::string> warnings;
  TArcUnZipper unzipper;
  unzipper.OnWarning = [&](TArcBaseBrowser*, TArcArchiveItem*, const std::string& m) { warnings.push_back(m); };
  unzipper.SetFileName(Win(tmp / "small.bz2"));
  unzipper.SetBaseDirectory(Win(out));
  unzipper.ExtractFiles("*.*");
  EXPECT_EQ(ReadFile(out / "small"), "small");
  EXPECT_EQ(warnings, std::vector<std::string>{"4 bytes after the last bzip2 stream ignored"});
}

}  // namespace
}  // namespace qelvo::unzip::test
