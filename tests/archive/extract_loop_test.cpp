// The archive model's extract loop, driven through a recording format: which items are
// visited, where each one would land, which events run, how failures are reported, and
// that stored names cannot leave the base folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive.h"
#include "archive/paths.h"
#include "platform/file_system.h"
#include "rtl/exceptions.h"
#include "test_support.h"

namespace qelvo::archive {
namespace {

using qelvo::test::NativeExists;
using qelvo::test::ReadFile;
using qelvo::test::TempFolder;
using qelvo::test::WriteFile;

// An item whose folder flag is fixed at construction; the stored name is written straight into the
// inherited FFileName.
class TStubItem : public TArcArchiveItem {
 public:
  TStubItem(const std::string& name, bool folder) : folder_(folder) { FFileName = name; }
  bool IsDirectory() const override { return folder_; }

 private:
  bool folder_;
};

// A format that records what the model asks of it.
class TRecordingArchive : public TArcArchive {
 public:
  // The names are kept until Load calls ReadArchive; "stub" is the archive type name, which later
  // heads the log file.
  TRecordingArchive(rtl::TStream* s, std::vector<std::string> names) : TArcArchive(s, "stub"), names_(std::move(names)) {}

  std::unique_ptr<TArcArchiveItem> CreateItem(const std::string& name) override {
    // A trailing '/' marks a folder item, so "docs/" is a folder and "docs/b.txt" is a file.
    return std::make_unique<TStubItem>(name, !name.empty() && name.back() == '/');
  }
  void ExtractItemByIndex(int index, const std::string& useName) override {
    // The model must set CurrentItem to the item before asking the format to extract it.
    EXPECT_EQ(CurrentItem(), Items(index));
    Calls.push_back(Items(index)->FileName() + " -> " + useName);
    // When the Failure hook returns an exception for this item, it is rethrown here, as a real
    // format would throw from inside the extract.
    if (Failure && Failure(Items(index))) std::rethrow_exception(Failure(Items(index)));
  }
  void ExtractItemByIndexToStream(int index, rtl::TStream*) override { Calls.push_back("stream " + Items(index)->FileName()); }
  // Items are added in the given order, so item indexes match the names' positions.
  void ReadArchive() override {
    for (const std::string& n : names_) ItemList()->Add(CreateItem(n));
  }
  void WriteArchive() override { Calls.push_back("write"); }
  void TestItemByIndex(int index) override {
    Calls.push_back("test " + Items(index)->FileName());
    // The item named "bad" fails its test with a CRC error, which TestTaggedItems lets escape.
    if (Items(index)->FileName() == "bad") throw EArcZipBadCRC();
  }

  // Each record is "stored name -> target" for extracts, or "stream", "test" or "write" entries.
  std::vector<std::string> Calls;
  std::function<std::exception_ptr(TArcArchiveItem*)> Failure;

 private:
  std::vector<std::string> names_;
};

class ExtractLoop : public ::testing::Test {
 protected:
  // Builds the archive over an empty memory stream, loads the items, and hooks events that write
  // into the fixture's vectors. A failure is recorded as "name type/class/code". The progress hook
  // aborts when the value equals abortAt. The confirmation refuses only the item named by refuse.
  std::unique_ptr<TRecordingArchive> Make(std::vector<std::string> names, TArcExtractOptions options) {
    auto a = std::make_unique<TRecordingArchive>(&stream_, std::move(names));
    a->Load();
    a->SetBaseDirectory(base);
    a->SetExtractOptions(options);
    a->OnProcessItemFailure = [this](TArcArchive*, TArcArchiveItem* item, TArcProcessType type, TArcErrorClass cls,
                                     int32_t code) {
      failures.push_back(item->FileName() + " " + std::to_string(type) + "/" + std::to_string(cls) + "/" +
                         std::to_string(code));
    };
    a->OnArchiveProgress = [this](TArcArchive*, uint8_t p, bool& abort) {
      progress.push_back(p);
      abort = p == abortAt;
    };
    a->OnConfirmProcessItem = [this](TArcArchive*, TArcArchiveItem* item, TArcProcessType, bool& confirm) {
      confirmed.push_back(item->FileName());
      confirm = item->FileName() != refuse;
    };
    return a;
  }
  // Builds the expected target path in Windows form under the base folder, so forward slashes in
  // relative must already be backslashes.
  std::string At(const std::string& relative) const { return WithTrailingBackslash(base) + relative; }

  TempFolder tmp;
  // base is initialised from tmp, which works only because tmp is declared above it and so is
  // constructed first.
  std::string base = tmp.Windows();
  rtl::TMemoryStream stream_;
  std::vector<std::string> failures, confirmed;
  std::vector<int> progress;
  // -1 is never a progress value, so the loop is not aborted unless a test sets it.
  int abortAt = -1;
  std::string refuse;
};

// With both options, stored paths are kept and missing folders are created.
const TArcExtractOptions kAll{eoCreateDirs, eoRestorePath};

TEST_F(ExtractLoop, VisitsEveryItemInOrderWithProgress) {
  auto a = Make({"a.txt", "docs/b.txt", "docs/", "README", "c.log"}, kAll);
  a->ExtractFiles("*.*");
  EXPECT_EQ(a->Calls, (std::vector<std::string>{"a.txt -> " + At("a.txt"), "docs/b.txt -> " + At("docs\\b.txt"),
                                                "docs/ -> " + At("docs"), "README -> " + At("README"),
                                                "c.log -> " + At("c.log")}));
  // Progress is reported after each item as its position times 100 over the count (1/5 gives 20,
  // up to 100), then 100 once more when the loop ends.
  EXPECT_EQ(progress, (std::vector<int>{20, 40, 60, 80, 100, 100}));
  EXPECT_TRUE(platform::DirectoryExists(At("docs")));  // parent of docs\b.txt prepared
  EXPECT_TRUE(failures.empty());
}

TEST_F(ExtractLoop, MasksAndExclusions) {
  const std::vector<std::string> names{"a.txt", "b.log", "c.dat", "sub/d.txt", "sub/", "NODOT"};
  const struct {
    const char *mask, *exclusion;
    std::vector<std::string> visited;
  } cases[] = {
      {"*.*", "", {"a.txt", "b.log", "c.dat", "sub/d.txt", "sub/", "NODOT"}},
      {"", "", {}},
      {"*.*", "*.txt;*.log", {"c.dat", "sub/", "NODOT"}},
      {"*.*", " *.txt ", {"b.log", "c.dat", "sub/", "NODOT"}},
      {"*.TXT", "", {"a.txt", "sub/d.txt"}},
      {"sub\\*.txt", "", {"sub/d.txt"}},
      {"sub/*", "", {"sub/d.txt"}},
      {"C:*.dat;nodot", "", {"c.dat", "NODOT"}},  // the mask's drive is dropped
  };
  for (const auto& c : cases) {
    progress.clear();
    auto a = Make(names, kAll);
    a->ExtractFilesEx(c.mask, c.exclusion);
    std::vector<std::string> visited;
    for (const std::string& call : a->Calls) visited.push_back(call.substr(0, call.find(" -> ")));
    EXPECT_EQ(visited, c.visited) << c.mask << " | " << c.exclusion;
    // Progress runs for every index, matched or not, plus the closing 100, so 6 names give 7
    // values.
    EXPECT_EQ(progress.size(), names.size() + 1) << "progress for every index, and 100";
  }
}

TEST_F(ExtractLoop, FolderItemsAndPathsUnderEachOptionSet) {
  const std::vector<std::string> names{"a/x.txt", "b/x.txt", "a/"};
  {
    SCOPED_TRACE("create folders only: bare names in the base folder, folders skipped");
    auto a = Make(names, {eoCreateDirs});
    a->ExtractFiles("*.*");
    // Without eoRestorePath only the file name is used, so both x.txt items target the same file
    // in the base folder.
    EXPECT_EQ(a->Calls, (std::vector<std::string>{"a/x.txt -> " + At("x.txt"), "b/x.txt -> " + At("x.txt")}));
    // The folder item is offered for confirmation but never reaches ExtractItemByIndex.
    EXPECT_EQ(confirmed.back(), "a/");  // visited, then skipped when resolving
  }
  {
    SCOPED_TRACE("no options: folders not visited");
    confirmed.clear();
    auto a = Make(names, {});
    a->ExtractFiles("*.*");
    EXPECT_EQ(a->Calls.size(), 2u);
    // With no options, folder items are skipped before confirmation, so only the two files are
    // confirmed.
    EXPECT_EQ(confirmed, (std::vector<std::string>{"a/x.txt", "b/x.txt"}));
  }
  {
    SCOPED_TRACE("restore paths only: a missing folder stops the loop");
    auto a = Make(names, {eoRestorePath});
    try {
      a->ExtractFiles("*.*");
      ADD_FAILURE() << "no error";
    } catch (const EArcNoSuchDirectory& e) {
      EXPECT_STREQ(e.what(), "Directory does not exist");
    }
    // The error is raised for the first item, before any extract call, and the missing folder "a"
    // is not created.
    EXPECT_TRUE(a->Calls.empty());
    EXPECT_FALSE(platform::DirectoryExists(At("a")));
  }
  {
    SCOPED_TRACE("tagged items: folders still need both options");
    auto a = Make(names, {eoCreateDirs});
    a->TagItems("a\\*");
    a->ExtractTaggedItems();
    EXPECT_EQ(a->Calls, (std::vector<std::string>{"a/x.txt -> " + At("x.txt")}));
  }
}

TEST_F(ExtractLoop, OverwriteConfirmation) {
  WriteFile(tmp.File("keep.txt"), "old");
  WriteFile(tmp.File("move.txt"), "old");
  auto a = Make({"keep.txt", "move.txt", "new.txt"}, kAll);
  std::vector<std::string> asked;
  // The event gets the full target path by reference: clearing confirm skips the item, and
  // changing the name redirects the extract.
  a->OnConfirmOverwrite = [&](std::string& name, bool& confirm) {
    asked.push_back(name);
    if (name == At("keep.txt")) confirm = false;
    if (name == At("move.txt")) name = At("moved.txt");
  };
  a->ExtractFiles("*.*");
  EXPECT_EQ(asked, (std::vector<std::string>{At("keep.txt"), At("move.txt")}));
  EXPECT_EQ(a->Calls, (std::vector<std::string>{"move.txt -> " + At("moved.txt"), "new.txt -> " + At("new.txt")}));
  EXPECT_TRUE(failures.empty()) << "a refused overwrite is no failure";
}

TEST_F(ExtractLoop, ItemFailuresAreReportedAndTheLoopGoesOn) {
  auto a = Make({"crc", "create", "io", "other", "std", "fine"}, kAll);
  a->Failure = [](TArcArchiveItem* item) -> std::exception_ptr {
    const std::string n = item->FileName();
    if (n == "crc") return std::make_exception_ptr(EArcZipBadCRC());
    if (n == "create") return std::make_exception_ptr(rtl::EFCreateError("Cannot create file"));
    if (n == "io") return std::make_exception_ptr(rtl::EInOutError("disk full", 28));
    if (n == "other") return std::make_exception_ptr(Exception("odd"));
    if (n == "std") return std::make_exception_ptr(std::bad_alloc());
    return nullptr;
  };
  a->ExtractFiles("*.*");
  // Each failing item is reported once and the loop goes on to the next; std::bad_alloc is classed
  // like any other foreign exception, as ecOther with code 0.
  EXPECT_EQ(failures, (std::vector<std::string>{"crc 2/0/19", "create 2/3/0", "io 2/1/28", "other 2/6/0", "std 2/6/0"}));
  EXPECT_EQ(a->Calls.size(), 6u);
  // Refused by the confirmation: not extracted, not a failure.
  failures.clear();
  refuse = "fine";
  a->Calls.clear();
  // ExtractAt with an empty name resolves the target itself; a refused confirmation neither
  // extracts nor reports a failure.
  a->ExtractAt(5, "");
  EXPECT_TRUE(a->Calls.empty());
  EXPECT_TRUE(failures.empty());
}

TEST_F(ExtractLoop, UserAbortThroughArchiveProgress) {
  auto a = Make({"1", "2", "3", "4"}, kAll);
  abortAt = 50;
  EXPECT_THROW(a->ExtractFiles("*.*"), EArcUserAbort);
  EXPECT_EQ(a->Calls.size(), 2u);
  // The abort is raised from the progress event after the second of four items (25, then 50), so
  // two items were extracted and no more progress follows.
  EXPECT_EQ(progress, (std::vector<int>{25, 50}));
}

TEST_F(ExtractLoop, StoredNamesStayInsideTheBaseFolder) {
  const std::string outside = tmp.Windows() + "-outside";
  const struct {
    std::string stored;
    TArcExtractOptions options;
    std::string newName;
    std::string landsAt;  // "" when refused
    // Code 30 is the unsafe-path refusal; code 31, given where needed, is the refusal for names
    // that Windows rejects.
    int code = 30;        // of the refusal
  } cases[] = {
      {"../evil.txt", kAll, "", ""},
      {"..\\..\\..\\Temp\\evil.txt", kAll, "", ""},
      {"a/../../x.txt", kAll, "", ""},
      {"C:\\Windows\\x.dll", kAll, "", ""},
      {"C:x.dll", kAll, "", "", 31},  // a drive-relative name: refused as one Windows cannot take
      {"\\\\srv\\share\\x", kAll, "", ""},
      {"../up/", kAll, "", ""},
      {"..", kAll, "", ""},
      {std::string("a/..\0b/x.txt", 12), kAll, "", ""},
      {"a/./../b.txt", kAll, "", "b.txt"},
      {"a\\..\\b.txt", kAll, "", "b.txt"},
      {"/rooted/x.txt", kAll, "", "rooted\\x.txt"},
      {"../../flat.txt", {eoCreateDirs}, "", "flat.txt"},  // only the file name is used
      {"../given.txt", kAll, outside + "\\given.txt", "GIVEN"},  // a caller's name is used as given
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    failures.clear();
    // Each case in a base folder of its own, to see that a refused one leaves it empty.
    const std::string caseFolder = tmp.File("base" + std::to_string(n++));
    std::filesystem::create_directories(caseFolder);
    base = tmp.WindowsFile("base" + std::to_string(n - 1));
    auto a = Make({c.stored}, c.options);
    a->ExtractAt(0, c.newName);
    if (c.landsAt.empty()) {
      EXPECT_TRUE(a->Calls.empty());
      EXPECT_EQ(failures, (std::vector<std::string>{c.stored + " 2/0/" + std::to_string(c.code)}));
      // A refused item must not even create the folders its path would need.
      EXPECT_TRUE(std::filesystem::is_empty(caseFolder));
    } else if (c.landsAt == "GIVEN") {
      ASSERT_EQ(a->Calls.size(), 1u);
      EXPECT_EQ(a->Calls[0], c.stored + " -> " + c.newName);
    } else {
      ASSERT_EQ(a->Calls.size(), 1u);
      EXPECT_EQ(a->Calls[0], c.stored + " -> " + At(c.landsAt));
      EXPECT_TRUE(failures.empty());
    }
  }
  // Neither the temp folder nor its parent gains an "up" entry from the "../up/" case.
  EXPECT_FALSE(NativeExists(tmp.Native() + "/up"));
  EXPECT_FALSE(NativeExists(tmp.Native() + "/../up"));
  std::error_code ec;
  std::filesystem::remove_all(tmp.Native() + "-outside", ec);
}

TEST_F(ExtractLoop, BaseDirectorySetter) {
  auto a = Make({"x"}, kAll);
  a->SetBaseDirectory(tmp.Windows() + "\\");
  // A trailing backslash is removed, except from a drive root such as "Z:\\", which keeps it.
  EXPECT_EQ(a->BaseDirectory(), tmp.Windows());
  a->SetBaseDirectory("Z:\\");
  EXPECT_EQ(a->BaseDirectory(), "Z:\\");
  EXPECT_THROW(a->SetBaseDirectory(tmp.Windows() + "\\missing"), EArcNoSuchDirectory);
  // Setting a folder that does not exist throws and leaves the previous base unchanged.
  EXPECT_EQ(a->BaseDirectory(), "Z:\\");
  a->SetBaseDirectory("");
  EXPECT_EQ(a->BaseDirectory(), "");
  a->ExtractAt(0, "");
  // With an empty base the stored name is used as it stands.
  EXPECT_EQ(a->Calls, (std::vector<std::string>{"x -> x"}));  // relative to the current folder
}

TEST_F(ExtractLoop, LookupTaggingStreamsAndTests) {
  auto a = Make({"readme.txt", "bad", "docs/a.txt"}, kAll);
  // FindFile ignores case and returns the item index, or -1 when no item matches.
  EXPECT_EQ(a->FindFile("README.TXT"), 0);
  EXPECT_EQ(a->FindFile("nothing"), -1);
  a->TagItems("*.txt");
  EXPECT_TRUE(a->Items(0)->Tagged() && a->Items(2)->Tagged() && !a->Items(1)->Tagged());
  a->UnTagItems("docs\\*");
  EXPECT_FALSE(a->Items(2)->Tagged());
  a->ClearTags();
  EXPECT_FALSE(a->Items(0)->Tagged());
  rtl::TMemoryStream out;
  // The name lookup ignores both case and the choice of slash or backslash.
  a->ExtractToStream("Docs/A.TXT", &out);
  EXPECT_EQ(a->Calls.back(), "stream docs/a.txt");
  a->TagItems("*");
  EXPECT_THROW(a->TestTaggedItems(), EArcZipBadCRC) << "test failures leave the loop";
  a->SetStatus(asInvalid);
  // Once the status is invalid, both the extract loop and single-item stream extraction refuse
  // with EArcNoArchive.
  EXPECT_THROW(a->ExtractFiles("*.*"), EArcNoArchive);
  EXPECT_THROW(a->ExtractToStream("bad", &out), EArcNoArchive);
}

TEST_F(ExtractLoop, EmptyArchiveRaisesNoEvents) {
  auto a = Make({}, kAll);
  a->ExtractFiles("*.*");
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(confirmed.empty());
}

TEST_F(ExtractLoop, LoggingWritesUtf16Entries) {
  auto a = Make({"f\xC3\xA9.txt"}, kAll);
  a->SetLogFile(tmp.WindowsFile("log.txt"));
  a->SetLogging(true);
  a->ExtractFiles("*.*");
  a->SetLogging(false);
  const std::string log = ReadFile(tmp.File("log.txt"));
  // The log is raw UTF-16, so the bytes are reinterpreted as char16_t with half the byte count
  // before converting to UTF-8.
  const std::u16string text(reinterpret_cast<const char16_t*>(log.data()), log.size() / 2);
  const std::string utf8 = rtl::Utf16ToUtf8(text);
  // The log opens with the archive type name from the constructor and then "logging"; each entry
  // starts on a new CRLF line, and the last one ends with CRLF.
  EXPECT_EQ(utf8.rfind("stub logging ", 0), 0u) << utf8;
  EXPECT_NE(utf8.find("\r\nf\xC3\xA9.txt extracted "), std::string::npos) << utf8;
  EXPECT_EQ(utf8.substr(utf8.size() - 2), "\r\n");
  a->SetLogFile(tmp.WindowsFile("no/such/folder/log.txt"));
  try {
    // Opening a log in a folder that does not exist fails at SetLogging, not at SetLogFile.
    a->SetLogging(true);
    ADD_FAILURE();
  } catch (const EArcException& e) {
    EXPECT_STREQ(e.what(), "Error creating Log File");
  }
}

TEST_F(ExtractLoop, ChangeBookkeeping) {
  auto a = Make({"a.txt", "b.txt"}, kAll);
  // Moving onto another active item's name is reported as a failure with code 7, under the process
  // type Move reports, and not as an exception.
  a->Move(a->Items(0), "b.txt");  // another active item has that name
  EXPECT_EQ(failures, (std::vector<std::string>{"a.txt 4/0/7"}));
  a->SetStoreOptions({soStripDrive});
  // With soStripDrive the drive is removed from the new name, and the hash lookup is updated to
  // match: the new name is found ignoring case, and the old one is gone.
  a->Move(a->Items(0), "C:\\dir\\c.txt");
  EXPECT_EQ(a->Items(0)->FileName(), "dir\\c.txt");
  EXPECT_EQ(a->ItemList()->Find("DIR\\C.TXT"), 0);
  EXPECT_EQ(a->ItemList()->Find("a.txt"), -1);
  a->DeleteFiles("b.txt");
  EXPECT_EQ(a->Items(1)->Action(), aaDelete);
  // An item marked for deletion no longer counts when checking for duplicate names.
  EXPECT_FALSE(a->ItemList()->IsActiveDupe("b.txt"));
  EXPECT_TRUE(a->IsDirty());
  // Save writes the archive once through WriteArchive and clears the dirty flag.
  a->Save();
  EXPECT_EQ(a->Calls, (std::vector<std::string>{"write"}));
  EXPECT_FALSE(a->IsDirty());
}

TEST(ArchiveList, ElfHashBucketsAndLookups) {
  // A single character hashes to its own code: 0 shifted left by 4, plus 65, sets no high bits.
  EXPECT_EQ(ElfHashOfName("A"), 65u);
  // The name is upper-cased first: A, B, C give ((65×16+66)×16)+67 = 17763; the lower-case codes
  // would give a different value.
  EXPECT_EQ(ElfHashOfName("abc"), 17763u);
  EXPECT_EQ(ElfHashOfName("\xC3\xA9"), 0xC9u);  // upper-cased before hashing
  // Long enough for the high nibble to fold back.
  uint32_t h = 0;
  for (char16_t c : std::u16string_view(u"ABCDEFGHIJKLMNOP")) {
    // After seven characters the top nibble is used, so each further character folds those bits
    // down by 24 and clears them.
    h = (h << 4) + c;
    const uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  EXPECT_EQ(ElfHashOfName("abcdefghijklmnop"), h);
  // The bucket index is the hash modulo 1021.
  EXPECT_EQ(HashName("abcdefghijklmnop"), static_cast<int>(h % 1021));

  TArcArchiveList list;
  list.Add(std::make_unique<TStubItem>("Dir/File.txt", false));
  list.Add(std::make_unique<TStubItem>("other", false));
  list.Add(std::make_unique<TStubItem>("dir/file.TXT", false));
  // Both spellings fall in the same bucket and the newest one is found first, so index 2 is
  // returned and not 0.
  EXPECT_EQ(list.Find("DIR/FILE.TXT"), 2) << "newest entry heads its bucket";
  EXPECT_EQ(list.Find("none"), -1);
  list.Delete(2);
  // Deleting the newer entry unlinks it from its bucket and leaves the older one findable.
  EXPECT_EQ(list.Find("dir/file.txt"), 0);
  // Put replaces the item at an index and rehashes it, so the old name no longer resolves.
  list.Put(0, std::make_unique<TStubItem>("renamed", false));
  EXPECT_EQ(list.Find("dir/file.txt"), -1);
  EXPECT_EQ(list.Find("RENAMED"), 0);
  EXPECT_THROW(list.Get(2), rtl::EListError);
  try {
    list.Get(-1);
  } catch (const rtl::EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
  }
  int n = 0;
  for (TArcArchiveItem* item : list) n += item != nullptr;
  EXPECT_EQ(n, 2);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Find("renamed"), -1);

  // A list that does not own its items searches linearly and frees nothing.
  TStubItem kept("kept", false);
  {
    // A list built with false does not own its items; it finds them by a linear scan and never
    // chains them, so NextItem stays null.
    TArcArchiveList borrowed(false);
    borrowed.Add(&kept);
    EXPECT_EQ(borrowed.Find("KEPT"), 0);
    EXPECT_EQ(kept.NextItem, nullptr);
    // Ownership follows the list's kind: neither list takes the other kind of item.
    EXPECT_THROW(borrowed.Add(std::make_unique<TStubItem>("given", false)), rtl::Exception);
    EXPECT_THROW(list.Add(&kept), rtl::Exception);
    EXPECT_EQ(borrowed.Count(), 1);
    EXPECT_EQ(list.Count(), 0);
  }
  // Destroying the borrowing list leaves the item it held alive and unchanged.
  EXPECT_EQ(kept.FileName(), "kept");
}

}  // namespace
}  // namespace qelvo::archive
