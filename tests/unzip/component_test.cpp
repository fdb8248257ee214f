// The unzip component beyond the installer's path: opening and its failures, type
// detection, settings before and after opening, events, meters, streams and tests.
#include <gtest/gtest.h>

#include <functional>

#include "archive/errors.h"
#include "platform/file_system.h"
#include "platform/path_map.h"
#include "rtl/text.h"
#include "tests/unzip/test_support.h"
#include "unzip/archive_type.h"
#include "unzip/unzipper.h"

namespace qelvo::unzip::test {
namespace {

using namespace archive;

// Runs call and answers the message of the EArcException it raised with the expected
// code; "" when it raised nothing.
std::string ArcFailure(const std::function<void()>& call, int32_t expectedCode) {
  // Only EArcException is caught, so any other exception leaves the helper and fails the test. The
  // code is compared only when something was raised; a call that raises nothing returns "", which
  // then fails the caller's message comparison.
  try {
    call();
  } catch (const EArcException& e) {
    EXPECT_EQ(e.ErrorCode, expectedCode) << e.what();
    return e.what();
  }
  return "";
}

class ComponentTest : public TExtractTest {
 protected:
  // Items keep this build order, so a.txt is index 0, the folder d/ is 1 and d/b.txt is 2. Count()
  // answers 3 after opening because the folder counts as an item.
  std::string GoodZip(const std::string& name = "good.zip") {
    return Make(name, BuildZip({StoredEntry("a.txt", "alpha"), FolderEntry("d/"), DeflatedEntry("d/b.txt", TextBytes(9000))}));
  }
  // Each failure is appended to the fixture's failures as name, process type, error class and
  // code, so tests can compare whole lists. Assigning replaces any handler set earlier.
  void Record(TArcUnZipper& u) {
    u.OnProcessItemFailure = [this](TArcBaseBrowser*, TArcArchiveItem* item, TArcProcessType type, TArcErrorClass cls,
                                    int32_t code) { failures.push_back({item->FileName(), type, cls, code}); };
  }
};

TEST_F(ComponentTest, OpeningFailures) {
  // x.txt is stored with one byte of data, so the central directory follows a 30-byte local
  // header, the 5-byte name and 1 data byte: offset 36, which the message below quotes.
  std::string broken = BuildZip({StoredEntry("x.txt", "x")});
  // find locates the central header; offset 2 is the byte after "PK". Changing it leaves no header
  // where the end record points, while the end record itself still reads.
  broken[broken.find("PK\1\2") + 2] = 9;  // central header signature
  const std::string good = BuildZip({StoredEntry("x.txt", "x")});
  struct TCase {
    const char* name;
    std::string content;  // "-" for no file at all
    int32_t code;
    const char* message;
  } cases[] = {
      {"missing.zip", "-", kArcFileNotFound, "File not found"},
      {"empty.zip", "", kArcBadStream, "Invalid Stream"},
      {"page.zip", "<html><body>Not Found</body></html>\n", kArcUnhandledType, "Unhandled Archive Type"},
      {"data.dat", RandomBytes(5000), kArcUnhandledType, "Unhandled Archive Type"},
      {"cut.zip", good.substr(0, good.size() - 5), kArcUnhandledType, "Unhandled Archive Type"},
      {"broken.dat", broken, kArcZipInvalid,
       "the central directory is not at offset 36, where the end record places it"},
      {"broken.zip", broken, kArcZipInvalid,
       "the central directory is not at offset 36, where the end record places it"},
      {"package.cab", "MSCF" + RandomBytes(100), kArcUnhandledType, "Unhandled Archive Type"},
  };
  // Detection goes by content: broken.dat is still read as a zip and fails on its directory. A
  // page, random bytes, a zip whose last 5 bytes are cut off and a cab signature are refused as
  // unhandled, and only the zero-length file counts as an invalid stream.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content != "-") WriteFile(tmp / c.name, c.content);
    TArcUnZipper unzipper;
    // A fresh component each round keeps one failed opening from affecting the next; Count() stays
    // 0 because nothing was opened.
    EXPECT_EQ(ArcFailure([&] { unzipper.SetFileName(Win(tmp / c.name)); }, c.code), c.message);
    EXPECT_EQ(unzipper.Count(), 0);
  }
}

// Types with readers still to come are recognised by name and refused.
// A failed opening leaves the component as it was when the check comes first, and
// keeps the archive object when its directory cannot be read.
TEST_F(ComponentTest, FailedOpeningsAndTheOpenArchive) {
  TArcUnZipper unzipper;
  const std::string good = GoodZip();
  unzipper.SetFileName(good);
  ASSERT_EQ(unzipper.Count(), 3);
  EXPECT_THROW(unzipper.SetFileName(Win(tmp / "nothere.zip")), EArcFileNotFound);
  EXPECT_EQ(unzipper.Count(), 3);
  EXPECT_EQ(unzipper.FileName(), good);

  std::string broken = BuildZip({StoredEntry("x.txt", "x")});
  broken[broken.find("PK\1\2") + 2] = 9;
  const std::string brokenName = Make("broken.zip", broken);
  // Here the file exists and is bound before its directory fails, so the name changes to the
  // broken file and Archive() stays non-null even though the call raised.
  EXPECT_THROW(unzipper.SetFileName(brokenName), EArcZipInvalid);
  EXPECT_NE(unzipper.Archive(), nullptr);
  EXPECT_EQ(unzipper.FileName(), brokenName);

  // CloseArchive drops the archive object and leaves the status invalid, so extraction afterwards
  // raises EArcNoArchive instead of reaching the old items.
  unzipper.CloseArchive();
  EXPECT_EQ(unzipper.Archive(), nullptr);
  EXPECT_EQ(unzipper.Status(), asInvalid);
  EXPECT_THROW(unzipper.ExtractFiles("*.*"), EArcNoArchive);
}

TEST_F(ComponentTest, TypeDetection) {
  // The stub is "MZ" plus 3000 random bytes placed ahead of the zip, so the zip data starts 3002
  // bytes into the file.
  const std::string sfx =
      BuildZip({StoredEntry("inside.txt", "from the stub")}, TZipLayout().WithPrefix("MZ" + RandomBytes(3000)));
  const std::string plain = BuildZip({StoredEntry("inside.txt", "plain")});
  struct TCase {
    const char* name;
    const std::string* content;
    TArcArchiveType type;
  } cases[] = {
      {"setup.exe", &sfx, atSelfExtZip}, {"setup.zip", &sfx, atZip}, {"setup.bin", &sfx, atSelfExtZip},
      {"plain.JAR", &plain, atZip},      {"plain", &plain, atZip},   {"plain.exe", &plain, atUnknown},
  };
  // For zip content, the extension picks the type. The stubbed file is atZip under .zip but
  // atSelfExtZip under .exe or .bin. The plain zip is atZip under .JAR, since case is ignored, and
  // also with no extension; under .exe without the stub it is atUnknown.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Make(c.name, *c.content);
    EXPECT_EQ(DetermineArchiveType(file), c.type);
    if (c.type == atUnknown) continue;
    TArcUnZipper unzipper;
    unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
    unzipper.SetFileName(file);
    EXPECT_EQ(unzipper.ArchiveType(), c.type);
    unzipper.SetBaseDirectory(Win(out));
    unzipper.ExtractFiles("*.*");
    // Every case extracts into the same out folder, so each round overwrites inside.txt and is
    // checked against its own archive's content.
    EXPECT_EQ(ReadFile(out / "inside.txt"), c.content == &sfx ? "from the stub" : "plain");
  }
  // Missing and empty files answer by name alone.
  EXPECT_EQ(DetermineArchiveType(Win(tmp / "nothing.tgz")), atGzippedTar);
  EXPECT_EQ(DetermineArchiveType(Make("empty.tbz", "")), atBzippedTar);
  // Only the last path component's extension counts, so a folder named dir.zip gives file no type.
  EXPECT_EQ(ArchiveTypeOfExtension("C:\\dir.zip\\file"), atUnknown);
}

// Forcing a type skips detection; changing it is refused while the archive is invalid.
TEST_F(ComponentTest, ForcedTypeAndBusyArchive) {
  TArcUnZipper unzipper;
  unzipper.SetForceType(true);
  unzipper.SetArchiveType(atZip);
  // With the type forced, detection is skipped and the html file is parsed as a zip, so it fails
  // as EArcZipInvalid rather than EArcUnhandledType.
  EXPECT_THROW(unzipper.SetFileName(Make("page.html", "<html></html>")), EArcZipInvalid);
  EXPECT_EQ(unzipper.Status(), asInvalid);
  // The failed opening left an archive object behind, so the type cannot change until
  // CloseArchive; the refused change keeps atZip.
  EXPECT_THROW(unzipper.SetArchiveType(atTar), EArcArchiveBusy);
  EXPECT_EQ(unzipper.ArchiveType(), atZip);
  unzipper.CloseArchive();
  unzipper.SetArchiveType(atTar);
  EXPECT_EQ(unzipper.ArchiveType(), atTar);
}

// Extract options reach the archive whether set before or after opening.
TEST_F(ComponentTest, ExtractOptionsInEitherOrder) {
  const std::string zipFile = GoodZip();
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before);
    // Each order gets its own target folder, so the second round cannot pass on files left by the
    // first.
    const fs::path target = out / (before ? "before" : "after");
    fs::create_directories(target);
    TArcUnZipper unzipper;
    if (before) unzipper.SetExtractOptions({eoCreateDirs});
    unzipper.SetFileName(zipFile);
    if (!before) unzipper.SetExtractOptions({eoCreateDirs});
    unzipper.SetBaseDirectory(Win(target));
    unzipper.ExtractFiles("*.*");
    // Without eoRestorePath every file lands flat in the base folder.
    EXPECT_EQ(ReadFile(target / "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(target / "b.txt"), TextBytes(9000));
    // eoCreateDirs alone creates no d folder, because without eoRestorePath no item's path needs
    // one.
    EXPECT_FALSE(fs::exists(target / "d"));
  }
}

TEST_F(ComponentTest, BaseDirectory) {
  // ToNativePath maps the Windows path to a folder on this system. The folder is created first so
  // that it is accepted once the archive is open.
  const fs::path base = fs::path(platform::ToNativePath("C:\\QelvoPDV").value());
  fs::create_directories(base);
  TArcUnZipper unzipper;
  unzipper.SetBaseDirectory("C:\\QelvoPDV\\");
  EXPECT_EQ(unzipper.BaseDirectory(), "C:\\QelvoPDV\\");  // stored as given while closed
  unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
  unzipper.SetFileName(GoodZip());
  // Once an archive is bound, the base directory answers without its trailing backslash.
  EXPECT_EQ(unzipper.BaseDirectory(), "C:\\QelvoPDV");
  // While an archive is open, a missing folder is refused at once and the earlier value stays.
  EXPECT_EQ(ArcFailure([&] { unzipper.SetBaseDirectory("C:\\Missing"); }, kArcNoSuchDirectory),
            "Directory does not exist");
  EXPECT_EQ(unzipper.BaseDirectory(), "C:\\QelvoPDV");
  unzipper.ExtractFiles("*.*");
  // With eoRestorePath the d/ folder is kept, so b.txt lands under it.
  EXPECT_EQ(ReadFile(base / "d/b.txt"), TextBytes(9000));

  // A missing base folder set before opening is refused when the archive is bound.
  TArcUnZipper other;
  other.SetBaseDirectory("C:\\Missing");
  EXPECT_THROW(other.SetFileName(GoodZip("g2.zip")), EArcNoSuchDirectory);
}

TEST_F(ComponentTest, ConfirmOverwrite) {
  const std::string zipFile = GoodZip();
  // Only a.txt exists beforehand, so the handler is asked once, for it, and never for d/b.txt.
  WriteFile(out / "a.txt", "keep me");
  TArcUnZipper unzipper;
  Record(unzipper);
  std::vector<std::string> asked;
  unzipper.OnConfirmOverwrite = [&](std::string& name, bool& confirm) {
    asked.push_back(name);
    confirm = false;
  };
  unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
  unzipper.SetFileName(zipFile);
  unzipper.SetBaseDirectory(Win(out));
  unzipper.ExtractFiles("*.*");
  EXPECT_EQ(ReadFile(out / "a.txt"), "keep me");
  // The name handed to the handler is the full target path in Windows form: base folder,
  // backslash, item path.
  EXPECT_EQ(asked, (std::vector<std::string>{Win(out) + "\\a.txt"}));
  // A refused overwrite is not a failure: the old file stays and no failure is recorded.
  EXPECT_TRUE(failures.empty());

  // The handler may redirect the item instead.
  unzipper.OnConfirmOverwrite = [&](std::string& name, bool&) { name += ".new"; };
  unzipper.ExtractFiles("a.txt");
  EXPECT_EQ(ReadFile(out / "a.txt"), "keep me");
  EXPECT_EQ(ReadFile(out / "a.txt.new"), "alpha");
}

// Every event of an extraction, with the component as sender; none for an empty archive.
TEST_F(ComponentTest, EventsOfAnExtraction) {
  // Events are collected in order. Confirm lines carry the process type; failure lines carry the
  // error code.
  std::vector<std::string> events;
  auto watch = [&](TArcUnZipper& u) {
    u.OnArchiveProgress = [&](TArcBaseBrowser* s, uint8_t p, bool&) {
      EXPECT_EQ(s, &u);
      events.push_back("archive " + std::to_string(p));
    };
    u.OnArchiveItemProgress = [&](TArcBaseBrowser*, TArcArchiveItem* item, uint8_t p, bool&) {
      events.push_back("item " + item->FileName() + " " + std::to_string(p));
    };
    u.OnConfirmProcessItem = [&](TArcBaseBrowser*, TArcArchiveItem* item, TArcProcessType t, bool&) {
      events.push_back("confirm " + item->FileName() + " " + std::to_string(t));
    };
    u.OnProcessItemFailure = [&](TArcBaseBrowser*, TArcArchiveItem* item, TArcProcessType, TArcErrorClass, int32_t c) {
      events.push_back("failure " + item->FileName() + " " + std::to_string(c));
    };
  };
  TArcUnZipper empty;
  int loads = 0, changes = 0;
  empty.OnLoad = [&](TArcBaseBrowser*) { ++loads; };
  empty.OnChange = [&](TArcBaseBrowser*) { ++changes; };
  // An archive with no items still loads, firing OnLoad and OnChange once each. The watch handlers
  // are installed only after that.
  empty.SetFileName(Make("empty.zip", BuildZip({})));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(changes, 1);
  watch(empty);
  empty.ExtractFiles("*.*");
  EXPECT_TRUE(events.empty()) << ::testing::PrintToString(events);

  TZipEntry bad = StoredEntry("bad.txt", "b");
  // Method 7 has no decoder here, so bad.txt fails while one.txt still extracts.
  bad.Method = 7;
  TArcUnZipper unzipper;
  watch(unzipper);
  unzipper.SetFileName(Make("two.zip", BuildZip({StoredEntry("one.txt", TextBytes(4)), bad})));
  unzipper.SetBaseDirectory(Win(out));
  // Opening two.zip with the handlers already set fires archive progress too; clearing keeps only
  // the extraction's events.
  events.clear();
  unzipper.ExtractFiles("*.*");
  // Each item is confirmed first. one.txt then reports item progress 100 and archive progress 50,
  // one of two items done. bad.txt reports a failure with code 2 and no item progress. Archive
  // progress then reaches 100 and 100 is reported a second time.
  EXPECT_EQ(events, (std::vector<std::string>{"confirm one.txt 2", "item one.txt 100", "archive 50",
                                              "confirm bad.txt 2", "failure bad.txt 2", "archive 100",
                                              "archive 100"}));
}

// Aborting an item from its progress stops it, removes its file and invalidates the
// archive, so that the next item stops the whole extraction; aborting from archive
// progress leaves ExtractFiles at once.
TEST_F(ComponentTest, UserAbort) {
  // big.txt holds 2 << 20 = 2097152 bytes of text, so its item progress passes 30 percent before
  // it ends; next.txt follows it.
  const std::string zipFile = Make("big.zip", BuildZip({DeflatedEntry("big.txt", TextBytes(2 << 20)),
                                                        StoredEntry("next.txt", "n")}));
  TArcUnZipper unzipper;
  Record(unzipper);
  unzipper.OnArchiveItemProgress = [](TArcBaseBrowser*, TArcArchiveItem*, uint8_t p, bool& abort) { abort = p >= 30; };
  unzipper.SetFileName(zipFile);
  unzipper.SetBaseDirectory(Win(out));
  // The aborted item goes to the failure event and is not raised. The exception comes from the
  // next item, because the abort left the archive invalid.
  EXPECT_THROW(unzipper.ExtractFiles("*.*"), EArcNoArchive);
  EXPECT_EQ(failures, (std::vector<TItemFailure>{{"big.txt", ptExtract, ecArchive, kArcUserAbort}}));
  EXPECT_FALSE(fs::exists(out / "big.txt"));
  EXPECT_FALSE(fs::exists(out / "next.txt"));
  EXPECT_EQ(unzipper.Status(), asInvalid);

  TArcUnZipper second;
  second.SetFileName(zipFile);
  second.SetBaseDirectory(Win(out));
  // Aborting from archive progress raises EArcUserAbort from ExtractFiles itself.
  second.OnArchiveProgress = [](TArcBaseBrowser*, uint8_t, bool& abort) { abort = true; };
  EXPECT_THROW(second.ExtractFiles("*.*"), EArcUserAbort);
}

TEST_F(ComponentTest, WithoutArchive) {
  TArcUnZipper unzipper;
  rtl::TMemoryStream sink;
  const std::function<void()> calls[] = {
      [&] { unzipper.ExtractFiles("*.*"); },      [&] { unzipper.ExtractFilesEx("*.*", ""); },
      [&] { unzipper.ExtractAt(0, ""); },         [&] { unzipper.ExtractToStream("a", &sink); },
      [&] { unzipper.ExtractTaggedItems(); },     [&] { unzipper.TestTaggedItems(); },
      [&] { unzipper.TagItems("*.*"); },          [&] { unzipper.UnTagItems("*.*"); },
      [&] { unzipper.ClearTags(); },              [&] { unzipper.Items(0); },
  };
  // Every call that needs items raises kArcNoArchive with the blank-filename message, tag
  // operations and Items included.
  for (const auto& call : calls)
    EXPECT_EQ(ArcFailure(call, kArcNoArchive), "Archive does not exist - Filename is blank");
  // Queries answer defaults without raising: no items, -1 from FindFile, no stream, an empty
  // comment, three password retries and eoCreateDirs as the only option.
  EXPECT_EQ(unzipper.Count(), 0);
  EXPECT_EQ(unzipper.FindFile("a"), -1);
  EXPECT_EQ(unzipper.Stream(), nullptr);
  EXPECT_EQ(unzipper.ZipfileComment(), "");
  EXPECT_STREQ(TArcUnZipper::Version(), "5.0");
  EXPECT_EQ(unzipper.PasswordRetries(), 3);
  EXPECT_EQ(unzipper.ExtractOptions(), TArcExtractOptions{eoCreateDirs});

  unzipper.SetFileName(GoodZip());
  // An index past the end raises rtl::EListError carrying the index, not an archive error;
  // ADD_FAILURE catches the case where nothing was raised.
  try {
    unzipper.Items(5);
    ADD_FAILURE();
  } catch (const rtl::EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (5)");
  }
  // FindFile ignores case and answers the item's index, 2 for d/b.txt.
  EXPECT_EQ(unzipper.FindFile("D/B.TXT"), 2);
}

// Opening over a caller's stream, extracting to streams and testing items.
TEST_F(ComponentTest, StreamsAndTests) {
  TZipEntry badCrc = DeflatedEntry("badcrc.txt", TextBytes(3000));
  *badCrc.Crc ^= 4;
  TZipEntry described = StoredEntry("described.txt", "dd");
  // Flag 0x08 moves the sizes after the data; with ZeroLocalSizes the local header holds zeros for
  // them.
  described.Flags |= 0x08;
  described.ZeroLocalSizes = true;
  TZipEntry tokenized = StoredEntry("tokenized.txt", "t");
  tokenized.Method = 7;
  const std::string bytes =
      BuildZip({StoredEntry("a.txt", "alpha"), DeflatedEntry("b.txt", TextBytes(70000)), badCrc, described, tokenized});
  rtl::TMemoryStream archiveStream;
  archiveStream.WriteString(bytes);

  TArcUnZipper unzipper;
  Record(unzipper);
  unzipper.SetFileName(GoodZip());
  // SetStream replaces the archive opened from good.zip. The file name empties, the five items
  // come from the stream, and Stream() answers the same pointer.
  unzipper.SetStream(&archiveStream);
  EXPECT_EQ(unzipper.FileName(), "");
  EXPECT_EQ(unzipper.Count(), 5);
  EXPECT_EQ(unzipper.Stream(), &archiveStream);

  rtl::TMemoryStream sink;
  sink.WriteString("head:");
  // Extraction writes at the stream's current position, after "head:", and matches the item name
  // ignoring case.
  unzipper.ExtractToStream("B.TXT", &sink);
  EXPECT_EQ(sink.DataString(), "head:" + TextBytes(70000));
  // A CRC mismatch into a stream is reported; the bytes stay the caller's.
  rtl::TMemoryStream crcSink;
  unzipper.ExtractToStream("badcrc.txt", &crcSink);
  EXPECT_EQ(crcSink.DataString(), TextBytes(3000));
  // Into a stream, a CRC mismatch goes to the failure event with code 19 rather than raising, and
  // the decoded bytes remain.
  EXPECT_EQ(failures, (std::vector<TItemFailure>{{"badcrc.txt", ptExtract, ecArchive, 19}}));
  failures.clear();

  struct TCase {
    const char* name;
    int32_t raisedCode;  // -1: passes
    bool reported19;
  } cases[] = {{"a.txt", -1, false},
               {"b.txt", -1, false},
               {"badcrc.txt", -1, true},
               {"described.txt", -1, false},  // sizes left to the data descriptor
               {"tokenized.txt", kArcZipInvalidMethod, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    failures.clear();
    // Clearing before tagging leaves exactly one item tagged per round.
    unzipper.ClearTags();
    unzipper.TagItems(c.name);
    // The bad CRC is only reported, while the method-7 item raises kArcZipInvalidMethod and
    // reports nothing.
    if (c.raisedCode < 0)
      EXPECT_NO_THROW(unzipper.TestTaggedItems());
    else
      ArcFailure([&] { unzipper.TestTaggedItems(); }, c.raisedCode);
    EXPECT_EQ(failures.size(), c.reported19 ? 1u : 0u);
  }

  unzipper.SetStream(nullptr);
  // Passing nullptr releases the archive. A stream whose content matches no archive type is then
  // refused as unhandled.
  EXPECT_EQ(unzipper.Archive(), nullptr);
  rtl::TMemoryStream html;
  html.WriteString("<html></html>");
  EXPECT_THROW(unzipper.SetStream(&html), EArcUnhandledType);
}

// As a TArcBaseComponent the meter is counted by its owner; as IArcProgressMeter it records each
// percentage shown and counts resets.
class TMeter : public TArcBaseComponent, public IArcProgressMeter {
 public:
  explicit TMeter(TArcBaseComponent* owner) : TArcBaseComponent(owner) {}
  void ShowProgress(uint8_t p) override { shown.push_back(p); }
  void ResetProgress() override { ++resets; }
  std::vector<int> shown;
  int resets = 0;
};

TEST_F(ComponentTest, ProgressMetersAndOwnership) {
  TArcBaseComponent form(nullptr);
  auto* unzipper = new TArcUnZipper(&form);  // the form frees it
  auto* archiveMeter = new TMeter(&form);
  auto* itemMeter = new TMeter(&form);
  // The form owns the unzipper and both meters, three components in all.
  EXPECT_EQ(form.ComponentCount(), 3);
  unzipper->SetArchiveProgressMeter(archiveMeter);
  unzipper->SetItemProgressMeter(itemMeter);
  unzipper->SetFileName(Make("two.zip", BuildZip({StoredEntry("x.txt", "x"), StoredEntry("y.txt", "y")})));
  // Opening resets each meter once. The archive meter follows the directory read of two items: 50,
  // 100, then 100 again.
  EXPECT_EQ(archiveMeter->resets, 1);
  EXPECT_EQ(itemMeter->resets, 1);
  EXPECT_EQ(archiveMeter->shown, (std::vector<int>{50, 100, 100}));  // reading the directory
  archiveMeter->shown.clear();
  unzipper->SetBaseDirectory(Win(out));
  unzipper->ExtractFiles("*.*");
  EXPECT_EQ(archiveMeter->shown, (std::vector<int>{50, 100, 100}));
  EXPECT_EQ(itemMeter->shown, (std::vector<int>{100, 100}));
  // One reset comes at opening and one more before each of the two items, three in all.
  EXPECT_EQ(itemMeter->resets, 3);  // once more per item

  delete itemMeter;
  // Deleting a meter removes it from its owner and clears the unzipper's reference to it; the
  // archive meter stays set.
  EXPECT_EQ(unzipper->ItemProgressMeter(), nullptr);
  EXPECT_EQ(unzipper->ArchiveProgressMeter(), archiveMeter);
  EXPECT_EQ(form.ComponentCount(), 2);
  unzipper->ExtractFiles("*.*");  // no meter left to call
}

TEST_F(ComponentTest, LogFile) {
  TArcUnZipper unzipper;
  unzipper.SetFileName(GoodZip());
  unzipper.SetBaseDirectory(Win(out));
  unzipper.SetLogFile(Win(tmp / "unzip.log"));
  // Setting a log file name switches Logging on; an empty name switches it off.
  EXPECT_TRUE(unzipper.Logging());
  unzipper.ExtractFiles("a.txt");
  unzipper.SetLogFile("");
  EXPECT_FALSE(unzipper.Logging());
  // The log is UTF-16 text, so its bytes are read as char16_t units, half as many as the bytes,
  // and converted to UTF-8 before searching.
  const std::string log = rtl::Utf16ToUtf8(std::u16string(
      reinterpret_cast<const char16_t*>(ReadFile(tmp / "unzip.log").data()), ReadFile(tmp / "unzip.log").size() / 2));
  EXPECT_NE(log.find(" logging "), std::string::npos) << log;
  EXPECT_NE(log.find("a.txt extracted "), std::string::npos) << log;

  // A log file in a missing folder raises with error code 0 and a fixed message.
  EXPECT_EQ(ArcFailure([&] { unzipper.SetLogFile(Win(tmp / "no/such/folder.log")); }, 0), "Error creating Log File");
}

}  // namespace
}  // namespace qelvo::unzip::test
