// qelvo-unzip as a user runs it: its output and its exit status (0 all items fine,
// 1 some item failed, 2 the archive could not be opened or the command line is wrong).
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <regex>

#include "platform/os_error.h"
#include "tests/support/environment.h"
#include "tests/unzip/test_support.h"

namespace qelvo::unzip::test {
namespace {

#ifdef QELVO_UNZIP_TOOL

// Status stays -1 until a run has been recorded.
struct TRun {
  int status = -1;
  std::string out;
  std::string err;
};

class ToolTest : public ::testing::Test {
 protected:
  TempFolder tmp;

  // The tool runs with tmp as its working folder, so relative arguments such as "out/new" and
  // default extraction land under tmp. A run that WineLostTheRun flags is retried once; after two
  // attempts the second result is returned as it is.
  TRun Run(const std::string& args) {
    const std::string cmd = ShellQuote(QELVO_UNZIP_TOOL) + " " + args + " >" + ShellQuote((tmp / "stdout").string()) + " 2>" +
                            ShellQuote((tmp / "stderr").string());
    TRun r;
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Each attempt rebuilds the whole result and rereads both files, which the redirects
      // rewrite, so a retry carries no text from the lost run.
      r = {ShellStatus(cmd, tmp.Native()), "", ""};
      r.out = ReadFile(tmp / "stdout");
      r.err = ReadFile(tmp / "stderr");
      if (!WineLostTheRun(r.status, r.out + r.err)) break;
    }
    return r;
  }
  // Returns the path already shell-quoted, ready to be spliced into Run's arguments.
  std::string Make(const std::string& name, const std::vector<TZipEntry>& entries) {
    WriteFile(tmp / name, BuildZip(entries));
    return ShellQuote((tmp / name).string());
  }
};

TEST_F(ToolTest, ExtractsIntoTheGivenFolder) {
  const std::string zip = Make("ok.zip", {StoredEntry("a.txt", "alpha"), FolderEntry("d/"),
                                          DeflatedEntry("d/b.log", TextBytes(20000))});
  // With -q a clean run prints nothing on stdout, and out/new did not exist beforehand, so the
  // tool must create it.
  const TRun r = Run("-q " + zip + " -d out/new");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(tmp / "out/new/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(tmp / "out/new/d/b.log"), TextBytes(20000));

  // Masks select items; -x is the default command; without -d the current folder.
  const TRun masked = Run("-x " + zip + " '*.log'");
  EXPECT_EQ(masked.status, 0) << masked.err;
  // The item keeps its folder d/ from the archive, and it lands in tmp because that is the working
  // folder.
  EXPECT_TRUE(fs::exists(tmp / "d/b.log"));
  EXPECT_FALSE(fs::exists(tmp / "a.txt"));
  // This run is not quiet, so its summary line reaches stdout.
  EXPECT_NE(masked.out.find("0 failed"), std::string::npos) << masked.out;
}

TEST_F(ToolTest, ItemFailuresExitWithOne) {
  TZipEntry tokenized = StoredEntry("tokenized.txt", "abc");
  // Method 7 has a table name but no decoder, so it is refused with its name in the message.
  tokenized.Method = 7;
  TZipEntry bad = DeflatedEntry("bad.txt", TextBytes(1000));
  *bad.Crc ^= 1;
  // 256 and 200 would be Stored and 72 if the field lost its high bits.
  TZipEntry wide = StoredEntry("wide.txt", "abc"), high = StoredEntry("high.txt", "abc");
  // 256 is 0x100, whose low byte is 0, the Stored method.
  wide.Method = 256;
  high.Method = 200;
  const std::string zip =
      Make("mixed.zip", {tokenized, bad, wide, high, StoredEntry("", "nameless"), StoredEntry("ok.txt", "ok")});
  // No -q here: failures must still be reported on stderr and the status must be 1 although ok.txt
  // succeeds.
  const TRun r = Run(zip + " -d out");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tokenized.txt: unsupported compression method 7 (tokenized) [2]"), std::string::npos)
      << "err: " << r.err << "\nout: " << r.out;
  EXPECT_NE(r.err.find("bad.txt: CRC mismatch [19]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("wide.txt: unsupported compression method 256 [2]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("high.txt: unsupported compression method 200 [2]"), std::string::npos) << r.err;
  // A nameless item is named by its archive.
  EXPECT_NE(r.err.find("mixed.zip: an item with no name: "), std::string::npos) << r.err;
  // A refused item leaves no file, while ok.txt, listed after all the failures, is still written.
  EXPECT_FALSE(fs::exists(tmp / "out/wide.txt"));
  EXPECT_EQ(ReadFile(tmp / "out/ok.txt"), "ok");
  EXPECT_FALSE(fs::exists(tmp / "out/bad.txt"));
}

// zip -P applies the traditional ZIP encryption; it runs in tmp/src so ../enc.zip lands in tmp,
// next to where Run works.
TEST_F(ToolTest, PasswordOption) {
  if (!HaveTool("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
  WriteFile(tmp / "src/secret.txt", "hidden");
  ASSERT_EQ(ShellStatus("zip -q -P pw ../enc.zip secret.txt", tmp / "src"), 0);
  EXPECT_EQ(Run("-q enc.zip -d out -P pw").status, 0);
  EXPECT_EQ(ReadFile(tmp / "out/secret.txt"), "hidden");
  // Each run extracts into its own folder so a file left by an earlier run cannot pass for this
  // one.
  const TRun missing = Run("-q enc.zip -d out2");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("secret.txt: encrypted: a password is required (-P) [4]"), std::string::npos)
      << missing.err;
  const TRun wrong = Run("-q enc.zip -d out3 -P nope");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("secret.txt: wrong password [4]"), std::string::npos) << wrong.err;
}

// AES items: the key size beside the real method, widening the column for every row;
// the password messages of traditional encryption; damage named as such.
TEST_F(ToolTest, AesItems) {
  if (!HaveTool("7zz")) GTEST_SKIP() << "7zz is not installed";
  WriteFile(tmp / "src/secret.txt", TextBytes(30000));
  WriteFile(tmp / "src/plain.txt", "open");
  // The second 7zz call adds a stored, unencrypted item to the same archive, so one listing shows
  // rows with and without the AES column.
  ASSERT_EQ(ShellStatus("7zz a -bd -bso0 -bse0 -tzip -ppw -mem=AES192 ../aes.zip secret.txt", tmp / "src"), 0);
  ASSERT_EQ(ShellStatus("7zz a -bd -bso0 -bse0 -tzip -mm=Copy ../aes.zip plain.txt", tmp / "src"), 0);
  const TRun list = Run("-l aes.zip");
  EXPECT_EQ(list.status, 0) << list.err;
  // The header's extra spaces after Method come from widening that column for the AES-192 suffix,
  // and the Stored row is padded to match.
  EXPECT_NE(list.out.find("    Length  Method            CRC-32 "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("     30000  Deflated AES-192  00000000  "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("         4  Stored            "), std::string::npos) << list.out;

  EXPECT_EQ(Run("-q aes.zip -d out -P pw").status, 0);
  EXPECT_EQ(ReadFile(tmp / "out/secret.txt"), TextBytes(30000));
  const TRun missing = Run("-q aes.zip -d out2");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("secret.txt: encrypted: a password is required (-P) [4]"), std::string::npos)
      << missing.err;
  const TRun wrong = Run("-q aes.zip -d out3 -P nope");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("secret.txt: wrong password [4]"), std::string::npos) << wrong.err;

  // The damage test finds the encrypted item's data inside the archive bytes and flips the low bit
  // of its last byte; in a WinZip AES entry the data ends with the authentication code, so that
  // byte belongs to the code. For data of N bytes found at offset p the flipped byte is p+N-1.
  std::string damaged = ReadFile(tmp / "aes.zip");
  std::string stored;
  for (const TListedEntry& e : ReadZipEntries(damaged))
    if (e.Name == "secret.txt") stored = e.Data;
  ASSERT_FALSE(stored.empty());
  const size_t code = damaged.find(stored) + stored.size() - 1;
  damaged[code] = static_cast<char>(damaged[code] ^ 1);
  WriteFile(tmp / "damaged.zip", damaged);
  const TRun bad = Run("-q damaged.zip -d out4 -P pw");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("secret.txt: Corrupted compressed data: AES authentication code mismatch (the data is "
                         "damaged or was altered) [70]"),
            std::string::npos)
      << bad.err;
  // An item that fails authentication leaves no file behind.
  EXPECT_FALSE(fs::exists(tmp / "out4/secret.txt"));
}

TEST_F(ToolTest, ListsItems) {
  TZipEntry dated = DeflatedEntry("dir/x.txt", TextBytes(5000));
  // DOS time packs hours above bit 11 and minutes above bit 5, with the two-second count in the
  // low bits left at 0: 9<<11 | 8<<5 gives 09:08.
  dated.Time = (9 << 11) | (8 << 5);  // 09:08
  // DOS date counts years from 1980 above bit 9: 42+1980 is 2022, month 3 above bit 5 and day 4 in
  // the low bits.
  dated.Date = (42 << 9) | (3 << 5) | 4;  // 2022-03-04
  const std::string zip = Make("list.zip", {StoredEntry("a.txt", "alpha"), dated});
  const TRun r = Run("-l " + zip);
  EXPECT_EQ(r.status, 0) << r.err;
  char crc[16];
  // The listing shows the CRC as eight lowercase hex digits, so the expected text is built the
  // same way.
  std::snprintf(crc, sizeof crc, "%08x", Crc32("alpha"));
  // a.txt has no date set in the test, so its row shows the time the entry builder gives by
  // default.
  EXPECT_NE(r.out.find("         5  Stored     " + std::string(crc) + "  2025-01-01 12:00  a.txt"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("      5000  Deflated"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2022-03-04 09:08  dir/x.txt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 items"), std::string::npos) << r.out;
}

TEST_F(ToolTest, TestsEveryItem) {
  TZipEntry bad = StoredEntry("bad.txt", "damaged");
  *bad.Crc ^= 2;
  TZipEntry described = StoredEntry("described.txt", "dd");
  // Flag bit 3 puts size and CRC in a data descriptor after the data, and ZeroLocalSizes leaves
  // the local header's fields zero, which must not count as a mismatch.
  described.Flags |= 0x08;
  described.ZeroLocalSizes = true;
  const std::string good = Make("good.zip", {StoredEntry("a.txt", "a"), DeflatedEntry("b.txt", TextBytes(3000))});
  const TRun ok = Run("-t " + good);
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("2 items tested, 0 failed"), std::string::npos) << ok.out;

  // Only bad.txt fails, so the summary must read one failure out of three items.
  const TRun r = Run("-t " + Make("bad.zip", {bad, described, StoredEntry("c.txt", "c")}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.txt: CRC mismatch [19]"), std::string::npos) << r.err;
  // Sizes and CRC left to the data descriptor are checked there.
  EXPECT_EQ(r.err.find("described.txt"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("c.txt"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("3 items tested, 1 failed"), std::string::npos) << r.out;

  // Zip64 sizes in the local header are compared with the central ones.
  if (HaveTool("zip")) {
    WriteFile(tmp / "src/z.txt", TextBytes(1000));
    // Info-ZIP's -fz forces Zip64 records even for this small file, so the local header carries
    // Zip64 sizes to compare.
    ASSERT_EQ(ShellStatus("zip -q -fz ../zip64.zip z.txt", tmp / "src"), 0);
    const TRun z = Run("-t zip64.zip");
    EXPECT_EQ(z.status, 0) << z.err;
  }
}

// The legacy methods are listed by name and tested item by item.
TEST_F(ToolTest, LegacyMethodsListAndTest) {
  // Each corpus archive holds three items stored with one legacy method.
  struct TCase {
    const char* file;
    const char* method;
  } cases[] = {{"Zip.shrink.zip", "Shrunk"},     {"Zip.reduce1.zip", "Reduced1"}, {"Zip.reduce2.zip", "Reduced2"},
               {"Zip.reduce3.zip", "Reduced3"}, {"Zip.reduce4.zip", "Reduced4"}, {"Zip.implode.zip", "Imploded"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string zip = ShellQuote((fs::path(CorpusFolder()) / c.file).string());
    const TRun list = Run("-l " + zip);
    EXPECT_EQ(list.status, 0) << list.err;
    // The method name is matched between column spaces so a name that only starts with it does not
    // match.
    EXPECT_NE(list.out.find(std::string("  ") + c.method + " "), std::string::npos) << list.out;
    const TRun test = Run("-t " + zip);
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_NE(test.out.find("3 items tested, 0 failed"), std::string::npos) << test.out;
  }
}

// None of the a.zip archives exist, so these cases pass only when the command-line error is
// reported rather than an opening failure.
TEST_F(ToolTest, OpeningAndUsageFailuresExitWithTwo) {
  WriteFile(tmp / "page.zip", "<html></html>");
  WriteFile(tmp / "empty.zip", "");
  struct TCase {
    const char* args;
    const char* message;
  } cases[] = {
      {"missing.zip", "cannot open missing.zip: File not found"},
      {"-l empty.zip", "cannot open empty.zip: Invalid Stream"},
      {"-t page.zip", "cannot open page.zip: Unhandled Archive Type"},
      {"", "no archive given"},
      {"-k a.zip", "unknown option -k"},
      {"a.zip -d", "option -d needs a value"},
      {"-l -t a.zip", "only one of -l, -t and -x may be given"},
      {"-n -o a.zip", "only one of -n and -o may be given"},
      {"--threads 0 a.zip", "--threads takes a number from 1 to 8, not \"0\""},
      {"--threads=9 a.zip", "--threads takes a number from 1 to 8, not \"9\""},
      {"a.zip --threads", "option --threads needs a value"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args);
    const TRun r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Every line the tool prints keeps the archive's order whatever the number of threads.
TEST_F(ToolTest, ThreadsOptionKeepsTheOutput) {
  std::vector<TZipEntry> entries;
  // TextBytes takes i as its second argument, giving each file its own content, so output in the
  // wrong order cannot pass unnoticed.
  for (int i = 0; i < 12; ++i) entries.push_back(DeflatedEntry("f" + std::to_string(i) + ".txt", TextBytes(60000, i)));
  // Item 5 gets a wrong CRC and item 9 an unsupported method, so each run has two failures and
  // exits with 1.
  entries[5].Crc = 1;
  entries[9].Method = 7;
  const std::string zip = Make("threads.zip", entries);
  // Keyed by the command's second character: 't' for "-t", 'x' for "-x -d outN".
  std::map<char, std::string> expected;  // by command: what 1 thread printed
  // "1" comes first, so the reference output for each command is recorded before the runs with 2
  // and 8 threads are compared with it.
  for (const std::string threads : {"1", "2", "8"}) {
    SCOPED_TRACE(threads);
    for (const std::string& command : {std::string("-t"), "-x -d out" + threads}) {
      const TRun r = Run(command + " --threads=" + threads + " " + zip);
      EXPECT_EQ(r.status, 1);
      if (threads == "1") expected[command[1]] = r.out + r.err;
      else EXPECT_EQ(r.out + r.err, expected[command[1]]);
    }
    // Each thread count extracts into its own folder; the last item is written in full and the
    // failed item 5 leaves nothing.
    EXPECT_EQ(ReadFile(tmp / ("out" + threads) / "f11.txt"), TextBytes(60000, 11));
    EXPECT_FALSE(fs::exists(tmp / ("out" + threads) / "f5.txt"));
  }
  // The reference must name a failed item, so matching outputs are not merely two empty ones.
  EXPECT_NE(expected['t'].find("f5.txt"), std::string::npos) << expected['t'];
}

TEST_F(ToolTest, SplitSetGivenByItsLastPart) {
  if (!HaveTool("zip")) GTEST_SKIP() << "Info-ZIP zip not installed";
  const std::string big = RandomBytes(150000, 5), text = TextBytes(90000, 6);
  WriteFile(tmp / "in/big.bin", big);
  WriteFile(tmp / "in/notes.txt", text);
  // zip -s 64k writes set.z01, set.z02 and so on, with set.zip as the last part; 150000 random
  // bytes cannot compress below 64 KiB, so the set needs at least three parts.
  ASSERT_EQ(ShellStatus("zip -q -s 64k set.zip in/big.bin in/notes.txt", tmp.Native()), 0);
  ASSERT_TRUE(fs::exists(tmp / "set.z02"));

  const TRun list = Run("-l set.zip");
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("in/big.bin"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("2 items"), std::string::npos) << list.out;
  const TRun test = Run("-t set.zip");
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_NE(test.out.find("2 items tested, 0 failed"), std::string::npos) << test.out;
  const TRun extract = Run("-x -q set.zip -d out");
  EXPECT_EQ(extract.status, 0) << extract.err;
  // EXPECT_TRUE with == keeps a mismatch from printing both contents in full.
  EXPECT_TRUE(ReadFile(tmp / "out/in/big.bin") == big);
  EXPECT_TRUE(ReadFile(tmp / "out/in/notes.txt") == text);

  // The first part is not the archive; the message says which file to give.
  const TRun first = Run("-l set.z01");
  EXPECT_EQ(first.status, 2);
  EXPECT_NE(first.err.find("give its last part"), std::string::npos) << first.err;
  // A missing part fails the items in it, named by the part.
  fs::remove(tmp / "set.z02");
  const TRun missing = Run("-t set.zip");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("in/big.bin: "), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("set.z02"), std::string::npos) << missing.err;
}

TEST_F(ToolTest, HelpAndVersion) {
  // "-l a.zip --help" shows that help wins over a command whose archive does not exist, still with
  // status 0.
  for (const char* args : {"-h", "--help", "-l a.zip --help"}) {
    SCOPED_TRACE(args);
    const TRun r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 checks that the output starts with the usage line.
    EXPECT_EQ(r.out.rfind("usage: qelvo-unzip", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("-n  never overwrite"), std::string::npos) << r.out;
  }
  const TRun v = Run("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("qelvo-unzip ", 0), 0u) << v.out;
}

TEST_F(ToolTest, UnmatchedMaskExitsWithOne) {
  const std::string zip = Make("m.zip", {StoredEntry("a.txt", "a"), StoredEntry("b.log", "b")});
  // *.txt matches a.txt and *.doc matches nothing; an unmatched mask alone makes the status 1.
  const TRun r = Run(zip + " -d out '*.txt' '*.doc'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("caution: filename not matched: *.doc"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("*.txt"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(tmp / "out/a.txt"), "a");
}

// Default and -o replace an existing file; -n keeps it and says so in the summary.
TEST_F(ToolTest, OverwriteOptions) {
  const std::string zip = Make("o.zip", {StoredEntry("f.txt", "new")});
  const struct {
    const char* option;
    const char* content;
  } cases[] = {{"", "new"}, {"-o", "new"}, {"-n", "old"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // The old file is put back before each case, since the first two cases replace it.
    WriteFile(tmp / "out/f.txt", "old");
    const TRun r = Run(zip + " -d out " + c.option);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(tmp / "out/f.txt"), c.content);
    // The kept-file note in the summary must appear with -n and only then.
    EXPECT_EQ(r.out.find("kept (not overwritten)") != std::string::npos, std::string(c.option) == "-n") << r.out;
  }
}

// Names and reasons reach the terminal with their control characters escaped.
TEST_F(ToolTest, ControlCharactersAreEscaped) {
  // The name holds an ESC sequence and a BEL, and the wrong CRC makes the name also appear in a
  // failure message.
  TZipEntry bad = StoredEntry("red\x1b[31m\x07.txt", "x");
  *bad.Crc ^= 1;
  const std::string zip = Make("esc.zip", {bad});
  for (const char* command : {"-l ", "-t ", ""}) {
    SCOPED_TRACE(command);
    // An empty command means the default extract, which is given an output folder.
    const TRun r = Run(command + zip + (*command ? "" : " -d out"));
    const std::string all = r.out + r.err;
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
    EXPECT_EQ(all.find('\x07'), std::string::npos) << all;
    // The control bytes must show as their \x escapes rather than vanish.
    EXPECT_NE(all.find("red\\x1b[31m\\x07.txt"), std::string::npos) << all;
  }
}

// A size near INT64_MAX is summed without wrapping: the total stays positive and exact.
TEST_F(ToolTest, ListTotalDoesNotOverflow) {
  std::vector<TZipEntry> entries;
  for (const char* name : {"big1", "big2"}) {
    TZipEntry e = StoredEntry(name, "");
    // 0xFFFFFFFF in the 32-bit size field sends the reader to the Zip64 extra field (ID 0x0001)
    // for the real size.
    e.UncompressedSize = 0xFFFFFFFFu;
    std::string sizes;
    AppendLe64(sizes, 0x7FFFFFFFFFFFFFF0ull);
    e.CentralExtra = SubField(0x0001, sizes);
    entries.push_back(e);
  }
  const TRun r = Run("-l " + Make("big.zip", entries));
  EXPECT_EQ(r.status, 0) << r.err;
  // Each size is 2^63-16, so the total is 2^64-32 = 18446744073709551584, beyond INT64_MAX; the
  // listing must show it exactly.
  EXPECT_NE(r.out.find("18446744073709551584"), std::string::npos) << r.out;
}

// A file that cannot grow (the size limit stands in for a full disk) fails the item with
// the OS's reason and the path; nothing is left under the item's name.
TEST_F(ToolTest, FullDiskNamesTheReasonAndThePath) {
  const std::string zip = Make("big.zip", {StoredEntry("big.bin", std::string(1 << 20, 'z')), StoredEntry("s.txt", "s")});
  // trap '' XFSZ ignores the file-size signal, so a write past the limit fails with an error
  // instead of ending the process; ulimit -f 256 caps files at 256 blocks, far below the 1 MiB
  // item, and sh -c keeps both inside one shell.
  const std::string cmd = "trap '' XFSZ; ulimit -f 256; " + ShellQuote(QELVO_UNZIP_TOOL) + " -q " + zip + " -d out >" +
                          ShellQuote((tmp / "stdout").string()) + " 2>" + ShellQuote((tmp / "stderr").string());
  const int status = ShellStatus("sh -c " + ShellQuote(cmd), tmp.Native());
  const std::string err = ReadFile(tmp / "stderr");
  EXPECT_EQ(status, 1) << err;
  EXPECT_NE(err.find("big.bin: Cannot write"), std::string::npos) << err;
  // "...big.bin": REASON [ecInOutError CODE]: the system's own text for its code. Wine
  // turns the Linux size limit into a general failure; a real full disk is the platform
  // suite's (FileStreamFullDisk).
  std::smatch m;
  // Captures the reason text and the numeric code that follow the quoted path.
  ASSERT_TRUE(std::regex_search(err, m, std::regex("big\\.bin\": ([^\\[\n]+) \\[ecInOutError ([0-9]+)\\]"))) << err;
  // The reason must be exactly the system's message for the reported code.
  EXPECT_EQ(m[1].str(), platform::SysErrorMessage(std::stoi(m[2].str())));
#ifndef _WIN32
  // Outside Windows the size limit surfaces as EFBIG.
  EXPECT_EQ(m[2].str(), std::to_string(EFBIG));
#endif
  // The failed item leaves no file, and s.txt after it is still extracted.
  EXPECT_FALSE(fs::exists(tmp / "out/big.bin"));
  EXPECT_EQ(ReadFile(tmp / "out/s.txt"), "s");
  // No file whose name begins with ~qz may remain in the output folder after the failed write.
  for (const auto& e : fs::directory_iterator(tmp / "out")) EXPECT_NE(e.path().filename().string().rfind("~qz", 0), 0u);
}

#endif  // QELVO_UNZIP_TOOL

}  // namespace
}  // namespace qelvo::unzip::test

#ifdef QELVO_UNZIP_TOOL
namespace qelvo::unzip::test {
namespace {

// The tool shows a compressed tar's items: listed, tested and extracted.
TEST_F(ToolTest, CompressedTarsShowTheirItems) {
  // The corpus holds the same tar plain, gzip-compressed and bzip2-compressed, each with six
  // items.
  for (const char* file : {"Tar.tar.gz", "Tar.tar.bz2", "Tar.tar"}) {
    SCOPED_TRACE(file);
    const std::string path = ShellQuote((fs::path(CorpusFolder()) / file).string());
    const TRun list = Run("-l " + path);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("exe/test.exe"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("6 items"), std::string::npos) << list.out;
    const TRun test = Run("-t " + path);
    EXPECT_EQ(test.status, 0) << test.err;
    const TRun extract = Run("-q " + path + " -d out");
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(fs::file_size(tmp / "out/jpg/test.jpg"), 40372u);
    // The folder is removed so each archive's extraction starts from an empty out.
    fs::remove_all(tmp / "out");
  }
}

}  // namespace
}  // namespace qelvo::unzip::test
#endif  // QELVO_UNZIP_TOOL
