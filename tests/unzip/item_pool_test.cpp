// Items decoded on worker threads: whatever the number of workers, a caller sees the same
// events in the same order on its own thread, and the same files on disk. Each case runs
// one archive with 1 worker (every item on the caller's thread) and with several, records
// every event and compares: item failures in the middle, refused and renamed overwrites,
// a password asked once for many items, a split set, cancelling from an event. No run
// may leave a temporary file.
#include "unzip/item_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "archive/errors.h"
#include "tests/archive/split_sets.h"
#include "tests/unzip/test_support.h"
#include "unzip/unzipper.h"

namespace qelvo::unzip::test {
namespace {

using namespace archive;

// What a caller does in its events; each hook is optional.
struct TPoolHooks {
  std::function<void(const std::string& name, bool& confirm)> ConfirmItem;
  std::function<void(std::string& name, bool& confirm)> Overwrite;
  std::function<void(const std::string& name, uint8_t percent, bool& abort)> ItemProgress;
  std::vector<std::string> PasswordReplies;  // answered in turn, the last one repeated
  std::string Password;
  std::function<void(const fs::path& out)> Prepare;  // files already in the target
};

struct TPoolRun {
  std::vector<std::string> Events;
  std::string Outcome;  // "done", or what left the operation
  std::map<std::string, std::string> Tree;
  int Taken = 0;  // items the workers decoded
};

enum class TPoolOp { Extract, Test };

TPoolRun RunWithWorkers(int workers, TPoolOp op, const std::string& zipFile, const fs::path& out,
                        const TPoolHooks& hooks) {
  fs::remove_all(out);
  fs::create_directories(out);
  if (hooks.Prepare) hooks.Prepare(out);
  const std::string base = Win(out) + "\\";
  auto relative = [&base](std::string name) {
    return name.compare(0, base.size(), base) == 0 ? name.substr(base.size()) : name;
  };
  TPoolRun run;
  TArcUnZipper unzipper;
  unzipper.SetWorkers(workers);
  unzipper.OnConfirmProcessItem = [&](TArcBaseBrowser*, TArcArchiveItem* item, TArcProcessType, bool& confirm) {
    if (hooks.ConfirmItem) hooks.ConfirmItem(item->FileName(), confirm);
    run.Events.push_back("confirm " + item->FileName() + (confirm ? "" : " refused"));
  };
  unzipper.OnConfirmOverwrite = [&](std::string& name, bool& confirm) {
    const std::string asked = relative(name);
    if (hooks.Overwrite) hooks.Overwrite(name, confirm);
    run.Events.push_back("overwrite " + asked + " -> " + (confirm ? relative(name) : "kept"));
  };
  unzipper.OnArchiveItemProgress = [&](TArcBaseBrowser*, TArcArchiveItem* item, uint8_t percent, bool& abort) {
    run.Events.push_back("progress " + item->FileName() + " " + std::to_string(percent));
    if (hooks.ItemProgress) hooks.ItemProgress(item->FileName(), percent, abort);
  };
  unzipper.OnArchiveProgress = [&](TArcBaseBrowser*, uint8_t percent, bool&) {
    run.Events.push_back("archive " + std::to_string(percent));
  };
  unzipper.OnProcessItemFailure = [&](TArcBaseBrowser*, TArcArchiveItem* item, TArcProcessType, TArcErrorClass cls,
                                      int32_t code) {
    run.Events.push_back("failure " + item->FileName() + " " + std::to_string(cls) + " " + std::to_string(code));
  };
  int requests = 0;
  if (!hooks.PasswordReplies.empty()) {
    unzipper.OnNeedPassword = [&](TArcBaseBrowser*, rtl::ByteString& answer) {
      const auto& replies = hooks.PasswordReplies;
      answer = replies[std::min<size_t>(static_cast<size_t>(requests++), replies.size() - 1)];
      run.Events.push_back("password " + answer);
    };
  }
  unzipper.SetPassword(hooks.Password);
  unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
  unzipper.SetFileName(zipFile);
  unzipper.SetBaseDirectory(Win(out));
  try {
    if (op == TPoolOp::Extract) unzipper.ExtractFiles("*.*");
    else unzipper.TestFiles("*.*");
    run.Outcome = "done";
  } catch (const std::exception& e) {
    run.Outcome = e.what();
  }
  if (auto* pool = dynamic_cast<TArcItemPool*>(unzipper.ZipArchive()->ItemLookahead())) run.Taken = pool->ItemsTaken();
  for (const auto& entry : fs::recursive_directory_iterator(out))
    if (entry.is_regular_file()) run.Tree[fs::relative(entry.path(), out).generic_string()] = ReadFile(entry.path());
  return run;
}

// The run with 1 worker and with several: the same events, outcome and files, and no
// temporary file left. Answers the single-threaded run.
TPoolRun ExpectSameWithWorkers(TPoolOp op, const std::string& zipFile, const fs::path& out,
                               const TPoolHooks& hooks = {}, bool expectWorkersUsed = true) {
  const TPoolRun one = RunWithWorkers(1, op, zipFile, out, hooks);
  EXPECT_EQ(one.Taken, 0);
  for (int workers : {2, 8}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const TPoolRun many = RunWithWorkers(workers, op, zipFile, out, hooks);
    EXPECT_EQ(many.Events, one.Events);
    EXPECT_EQ(many.Outcome, one.Outcome);
    EXPECT_TRUE(many.Tree == one.Tree);
    for (const auto& [name, bytes] : many.Tree)
      EXPECT_EQ(fs::path(name).filename().string().rfind("~qz", 0), std::string::npos) << name;
    if (expectWorkersUsed) {
      EXPECT_GT(many.Taken, 0);
    }
  }
  return one;
}

class ItemPoolTest : public TExtractTest {};

TEST_F(ItemPoolTest, FailuresAndOverwritesKeepTheirOrder) {
  TZipEntry badCrc = DeflatedEntry("d/bad-crc.txt", TextBytes(150000, 7));
  badCrc.Crc = 0x12345678;
  TZipEntry badMethod = StoredEntry("d/method7.bin", "xxxx");
  badMethod.Method = 7;
  TZipEntry truncated = DeflatedEntry("d/truncated.txt", TextBytes(90000, 8));
  truncated.Data.resize(truncated.Data.size() / 2);
  truncated.CompressedSize = static_cast<uint32_t>(truncated.Data.size());
  std::vector<TZipEntry> entries = {FolderEntry("d/")};
  for (int i = 0; i < 6; ++i)
    entries.push_back(DeflatedEntry("d/before" + std::to_string(i) + ".txt", TextBytes(40000 + 30000 * i, i)));
  entries.insert(entries.end(),
                 {badCrc, StoredEntry("../escape.txt", "out"), badMethod, truncated, StoredEntry("skip.txt", "refused"),
                  StoredEntry("keep.txt", "new keep"), StoredEntry("moved.txt", "new moved"),
                  StoredEntry("empty.txt", ""), DeflatedEntry("e/sub/deep.bin", RandomBytes(200000, 9))});
  for (int i = 0; i < 6; ++i)
    entries.push_back(DeflatedEntry("after" + std::to_string(i) + ".txt", TextBytes(20000 + 50000 * i, 20 + i)));
  const std::string zip = Make("order.zip", BuildZip(entries));

  TPoolHooks hooks;
  hooks.Prepare = [](const fs::path& o) {
    WriteFile(o / "keep.txt", "old keep");
    WriteFile(o / "moved.txt", "old moved");
  };
  hooks.ConfirmItem = [](const std::string& name, bool& confirm) { confirm = name != "skip.txt"; };
  hooks.Overwrite = [](std::string& name, bool& confirm) {
    if (name.ends_with("keep.txt")) confirm = false;
    if (name.ends_with("moved.txt")) name.replace(name.size() - 9, 9, "moved-new.txt");
  };
  const TPoolRun one = ExpectSameWithWorkers(TPoolOp::Extract, zip, out, hooks);
  EXPECT_EQ(one.Outcome, "done");
  EXPECT_EQ(one.Tree.at("keep.txt"), "old keep");
  EXPECT_EQ(one.Tree.at("moved-new.txt"), "new moved");
  EXPECT_EQ(one.Tree.at("e/sub/deep.bin"), RandomBytes(200000, 9));
  EXPECT_FALSE(one.Tree.contains("d/bad-crc.txt"));
  int failed = 0;
  for (const std::string& e : one.Events) failed += e.rfind("failure ", 0) == 0;
  EXPECT_EQ(failed, 4);  // bad CRC, unsafe name, method 7, truncated

  ExpectSameWithWorkers(TPoolOp::Test, zip, out);
}

TEST_F(ItemPoolTest, PasswordIsAskedOnceForManyItems) {
  if (!HaveTool("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
  for (int i = 0; i < 12; ++i) tmp.Write("src/f" + std::to_string(i) + ".txt", TextBytes(30000 + 9000 * i, i));
  tmp.Write("src/plain/readme.txt", TextBytes(5000, 99));
  ASSERT_EQ(ShellStatus("zip -q -r -P s3cret ../enc.zip f0.txt f1.txt f2.txt f3.txt f4.txt f5.txt", tmp / "src"), 0);
  ASSERT_EQ(ShellStatus("zip -q -r ../enc.zip plain", tmp / "src"), 0);
  ASSERT_EQ(ShellStatus("zip -q -r -P s3cret ../enc.zip f6.txt f7.txt f8.txt f9.txt f10.txt f11.txt", tmp / "src"), 0);
  const std::string zip = Win(tmp / "enc.zip");

  // A wrong answer first, then the right one: asked twice in all, never again after.
  for (TPoolOp op : {TPoolOp::Extract, TPoolOp::Test}) {
    TPoolHooks hooks;
    hooks.PasswordReplies = {"wrong", "s3cret"};
    const TPoolRun one = ExpectSameWithWorkers(op, zip, out, hooks);
    int asked = 0;
    for (const std::string& e : one.Events) asked += e.rfind("password ", 0) == 0;
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(one.Outcome, "done");
    if (op == TPoolOp::Extract) {
      EXPECT_EQ(one.Tree.at("f11.txt"), TextBytes(30000 + 9000 * 11, 11));
    }
  }
  // Known from the start: nobody is asked.
  TPoolHooks given;
  given.Password = "s3cret";
  given.PasswordReplies = {"never used"};
  const TPoolRun run = ExpectSameWithWorkers(TPoolOp::Extract, zip, out, given);
  for (const std::string& e : run.Events) EXPECT_EQ(e.rfind("password ", 0), std::string::npos);
}

TEST_F(ItemPoolTest, SplitSetIsReadByEveryWorker) {
  if (!HaveTool("zip")) GTEST_SKIP() << "Info-ZIP zip is not installed";
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) {
    names.push_back("f" + std::to_string(i) + (i % 2 ? ".bin" : ".txt"));
    tmp.Write(names.back(), i % 2 ? RandomBytes(90000, i) : TextBytes(250000, i));
  }
  const fs::path last = archive::testing::MakeSplitSet(tmp, "set.zip", "64k", names);
  ASSERT_GT(archive::testing::SetParts(last).size(), 2u);
  const TPoolRun one = ExpectSameWithWorkers(TPoolOp::Extract, Win(last), out);
  EXPECT_EQ(one.Tree.size(), names.size());
  ExpectSameWithWorkers(TPoolOp::Test, Win(last), out);
}

// Stopping from an event: an abort from the item progress, or an exception from a
// handler, leaves the items before it in place, nothing of the rest, and no temporary
// file, while the workers were decoding ahead.
TEST_F(ItemPoolTest, CancellingLeavesNoTemporaryFile) {
  std::vector<TZipEntry> entries;
  for (int i = 0; i < 10; ++i)
    entries.push_back(DeflatedEntry("f" + std::to_string(i) + ".bin", RandomBytes(1 << 20, i)));
  const std::string zip = Make("cancel.zip", BuildZip(entries));
  struct TCase {
    const char* name;
    TPoolOp op;
    bool throwInConfirm;
  } cases[] = {{"abort in progress", TPoolOp::Extract, false},
               {"exception in confirm", TPoolOp::Extract, true},
               {"abort while testing", TPoolOp::Test, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPoolHooks hooks;
    if (c.throwInConfirm) {
      hooks.ConfirmItem = [](const std::string& name, bool&) {
        if (name == "f4.bin") throw std::runtime_error("stop here");
      };
    } else {
      hooks.ItemProgress = [](const std::string& name, uint8_t percent, bool& abort) {
        abort = name == "f3.bin" && percent >= 50;
      };
    }
    const TPoolRun one = ExpectSameWithWorkers(c.op, zip, out, hooks);
    // An abort fails the item it came in; extracting, it also ends the run. Testing goes
    // on with the next item, as it does on one thread.
    if (!c.throwInConfirm) {
      EXPECT_TRUE(std::any_of(one.Events.begin(), one.Events.end(),
                              [](const std::string& e) { return e.rfind("failure f3.bin ", 0) == 0; }));
    }
    if (c.op == TPoolOp::Extract) {
      EXPECT_NE(one.Outcome, "done");
      EXPECT_TRUE(one.Tree.contains("f2.bin"));
      EXPECT_FALSE(one.Tree.contains("f5.bin"));
      EXPECT_EQ(one.Tree.size(), c.throwInConfirm ? 4u : 3u);
    }
  }
}

}  // namespace
}  // namespace qelvo::unzip::test
