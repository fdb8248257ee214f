#pragma once
// TArcItemPool: the items of a ZIP archive decoded on worker threads, ahead of their turn.
//
// The loop over the items (extract or test) stays on the caller's thread and runs every
// event there, in archive order, exactly as without the pool: confirmations, the
// overwrite question, the password, item progress, failures, archive progress. What moves
// to the workers is the part that needs nobody: reading an item's stored bytes through
// the worker's own handle on the archive, decrypting them with the password known when
// the item was handed out, decoding, checking, and writing a verified temporary file.
// When the item's turn comes, the caller takes the result: it passes on the progress the
// worker recorded (live, when the worker is still at it), then reports the failure or
// moves the file into place. An item a worker could not do alone (a password not known
// yet or changed since, a target the owner renamed) is dropped and done by the caller,
// so the caller's answers always count.
//
// Items are handed out a few per worker ahead of the loop, so the temporary files and
// the decoders' buffers stay bounded; items the loop then skips are dropped. A split
// set is read through a reader of its own per worker; sets on removable disks, or with
// parts named by an event, need the caller for every part and are done by it alone, as
// is an archive read from a caller's stream.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "archive/verified_file.h"
#include "archive/zip_archive.h"

namespace qelvo::unzip {

class TArcItemPool final : public archive::TArcItemLookahead {
 public:
  // workers >= 1 threads, started at the first loop.
  TArcItemPool(archive::TArcZipArchive& archive, int workers);
  ~TArcItemPool() override;
  TArcItemPool(const TArcItemPool&) = delete;
  TArcItemPool& operator=(const TArcItemPool&) = delete;

  void BeginLoop(bool testing, std::function<bool(int)> selected) override;
  void EndLoop() noexcept override;

  // At the item's turn, on the loop's thread: false when nothing usable was prepared (the
  // caller does the item itself); true when the item is done (its file moved to useName,
  // or its test passed or was reported). A failure of the item is raised as the caller's
  // own decoding would raise it.
  bool TakeFile(archive::TArcZipItem& item, const std::string& useName);
  bool TakeTest(archive::TArcZipItem& item);

  int Workers() const { return FWorkerCount; }
  // Items whose decoding the workers did and the caller took, since the pool was made.
  int ItemsTaken() const { return FTaken; }

 private:
  struct TJob;
  void Submit(int index);
  void TopUp();
  std::shared_ptr<TJob> Claim(const archive::TArcZipItem& item);
  void Drop(std::shared_ptr<TJob>& job);
  // TakeFile, or TakeTest when useName is none.
  bool Take(archive::TArcZipItem& item, const std::string* useName);
  // Waits until the worker is past the password (or done): whether it started decoding.
  bool WaitStarted(TJob& job);
  // Passes the recorded progress on until the job is done; an abort raises EArcUserAbort.
  void Relay(TJob& job);
  void Work(int worker);
  void Run(TJob& job, rtl::TStream& reader);
  void Record(TJob& job, uint8_t percent);
  std::unique_ptr<rtl::TStream> OpenReader() const;

  archive::TArcZipArchive& FArchive;
  const int FWorkerCount;
  int FDepth = 0;
  bool FActive = false;
  bool FTesting = false;
  std::function<bool(int)> FSelected;
  std::unordered_map<const archive::TArcArchiveItem*, int> FIndexOf;
  int FNext = 0;
  int FTaken = 0;
  std::string FTempFolder;
  std::deque<std::shared_ptr<TJob>> FPending;  // handed out, not yet taken, in index order

  std::mutex FMutex;
  std::condition_variable FWork;     // workers: a job or the end
  std::condition_variable FChanged;  // caller: progress, a job's state, a worker idle
  std::deque<std::shared_ptr<TJob>> FQueue;
  std::vector<std::unique_ptr<rtl::TStream>> FReaders;
  int FRunning = 0;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};

}  // namespace qelvo::unzip
