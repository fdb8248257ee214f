#include "unzip/item_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "archive/errors.h"
#include "archive/span_read_stream.h"
#include "platform/file_stream.h"
#include "rtl/file_path.h"
#include "unzip/bit_bucket_stream.h"
#include "unzip/item_extraction.h"

namespace qelvo::unzip {

using namespace archive;

namespace {

// Items handed out per worker ahead of the loop: enough to keep every worker busy while
// the caller finishes a large item, few enough to bound the temporary files.
constexpr int kAheadPerWorker = 4;

// Raised inside a worker's decoding when its job was dropped; never leaves the worker.
struct TJobDropped {};

}  // namespace

struct TArcItemPool::TJob {
  int Index = 0;
  TArcZipItem* Item = nullptr;
  bool Testing = false;
  rtl::ByteString Password;  // the one known when the item was handed out
  std::string Target;        // where the file is meant to go (extraction)

  // Written by the worker, read by the caller, under FMutex.
  std::vector<uint8_t> Progress;
  size_t Relayed = 0;    // caller only
  bool Started = false;  // past the password: decoding
  bool Done = false;
  bool NeedsCaller = false;  // the password did not pass: the caller asks
  bool CrcMismatch = false;  // testing
  std::exception_ptr Failure;
  TArcVerifiedTemp Temp;
  std::atomic<bool> Dropped{false};
};

TArcItemPool::TArcItemPool(TArcZipArchive& archive, int workers)
    : FArchive(archive), FWorkerCount(std::max(1, workers)) {}

TArcItemPool::~TArcItemPool() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStopping = true;
    for (auto& job : FQueue) job->Dropped = true;
    FQueue.clear();
  }
  FWork.notify_all();
  for (std::thread& t : FThreads) t.join();
}

std::unique_ptr<rtl::TStream> TArcItemPool::OpenReader() const {
  rtl::TStream* own = FArchive.Stream();
  if (auto* parts = dynamic_cast<TArcSpanReadStream*>(own))
    return FArchive.OnRequestImage ? nullptr : parts->OpenSplitCopy();
  if (own == nullptr || !FArchive.OwnsStream() || FArchive.ArchiveName().empty()) return nullptr;
  return std::make_unique<platform::TFileStream>(FArchive.ArchiveName(),
                                                 platform::fmOpenRead | platform::fmShareDenyNone);
}

void TArcItemPool::BeginLoop(bool testing, std::function<bool(int)> selected) {
  if (FDepth++ > 0) return;  // a loop run from inside an event of another: done by the caller
  FActive = false;
  std::vector<std::unique_ptr<rtl::TStream>> readers;
  try {
    for (int w = 0; w < FWorkerCount; ++w) {
      std::unique_ptr<rtl::TStream> reader = OpenReader();
      if (!reader) return;
      readers.push_back(std::move(reader));
    }
  } catch (const std::exception&) {
    return;  // the caller reads the archive itself and meets the failure there
  }
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FReaders = std::move(readers);
  }
  try {
    while (static_cast<int>(FThreads.size()) < FWorkerCount) {
      const int w = static_cast<int>(FThreads.size());
      FThreads.emplace_back([this, w] { Work(w); });
    }
  } catch (const std::system_error&) {
    if (FThreads.empty()) return;  // no thread to be had: the caller does every item
  }
  FActive = true;
  FTesting = testing;
  FSelected = std::move(selected);
  FIndexOf.clear();
  const int count = FArchive.Count();
  for (int i = 0; i < count; ++i) FIndexOf.emplace(FArchive.Items(i), i);
  FNext = 0;
  FTempFolder = FArchive.BaseDirectory().empty() ? "." : FArchive.BaseDirectory();
  TopUp();
}

void TArcItemPool::EndLoop() noexcept {
  if (--FDepth > 0 || !FActive) return;
  FActive = false;
  std::unique_lock<std::mutex> lock(FMutex);
  for (auto& job : FPending) job->Dropped = true;
  FQueue.clear();
  // A job still running deletes its file when it ends and drops its last reference.
  std::deque<std::shared_ptr<TJob>> pending;
  pending.swap(FPending);
  lock.unlock();
  pending.clear();
  lock.lock();
  FChanged.wait(lock, [this] { return FRunning == 0; });
  FReaders.clear();
  FSelected = nullptr;
}

void TArcItemPool::Submit(int index) {
  TArcZipItem* item = FArchive.Items(index);
  // Nothing to decode ahead: the caller makes a folder, and a link's short target.
  if (item->IsDirectory() || (!FTesting && IsLinkItem(*item))) return;
  auto job = std::make_shared<TJob>();
  job->Index = index;
  job->Item = item;
  job->Testing = FTesting;
  try {
    if (NeedsPassword(*item)) job->Password = FArchive.Password();
  } catch (const std::exception&) {
    return;  // a damaged encryption field: the caller meets it in its order
  }
  if (!FTesting) {
    job->Target = FArchive.PlannedExtractPath(item);
    if (job->Target.empty()) return;  // refused: the caller reports it
  }
  FPending.push_back(job);
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FQueue.push_back(std::move(job));
  }
  FWork.notify_one();
}

void TArcItemPool::TopUp() {
  const int count = FArchive.Count();
  const size_t ahead = static_cast<size_t>(FWorkerCount) * kAheadPerWorker;
  while (FPending.size() < ahead && FNext < count) {
    const int index = FNext++;
    if (FSelected(index)) Submit(index);
  }
}

std::shared_ptr<TArcItemPool::TJob> TArcItemPool::Claim(const TArcZipItem& item) {
  if (!FActive) return nullptr;
  const auto at = FIndexOf.find(&item);
  if (at == FIndexOf.end()) return nullptr;
  const int index = at->second;
  // Items handed out before this one were skipped by the loop.
  while (!FPending.empty() && FPending.front()->Index < index) Drop(FPending.front()), FPending.pop_front();
  std::shared_ptr<TJob> job;
  if (!FPending.empty() && FPending.front()->Index == index) {
    job = std::move(FPending.front());
    FPending.pop_front();
  }
  FNext = std::max(FNext, index + 1);
  TopUp();
  return job;
}

void TArcItemPool::Drop(std::shared_ptr<TJob>& job) {
  job->Dropped = true;
  std::lock_guard<std::mutex> lock(FMutex);
  std::erase(FQueue, job);
}

bool TArcItemPool::WaitStarted(TJob& job) {
  std::unique_lock<std::mutex> lock(FMutex);
  FChanged.wait(lock, [&job] { return job.Started || job.Done; });
  return job.Started;
}

void TArcItemPool::Relay(TJob& job) {
  std::unique_lock<std::mutex> lock(FMutex);
  for (;;) {
    FChanged.wait(lock, [&job] { return job.Done || job.Relayed < job.Progress.size(); });
    if (job.Relayed == job.Progress.size()) return;  // done, everything passed on
    const uint8_t percent = job.Progress[job.Relayed++];
    lock.unlock();
    bool abort = false;
    if (FArchive.OnProgress) FArchive.OnProgress(percent, abort);
    if (abort) throw EArcUserAbort();
    lock.lock();
  }
}

bool TArcItemPool::TakeFile(TArcZipItem& item, const std::string& useName) { return Take(item, &useName); }

bool TArcItemPool::TakeTest(TArcZipItem& item) { return Take(item, nullptr); }

bool TArcItemPool::Take(TArcZipItem& item, const std::string* useName) {
  std::shared_ptr<TJob> job = Claim(item);
  if (!job) return false;
  // Decoded for another name, or with a password the caller has changed since.
  if ((useName != nullptr && job->Target != *useName) ||
      job->Password != (job->Password.empty() ? "" : FArchive.Password())) {
    Drop(job);
    return false;
  }
  try {
    if (!WaitStarted(*job)) {
      if (job->NeedsCaller) return false;
      std::rethrow_exception(job->Failure);
    }
    // The order of the caller's own writing: the target's check, then the decoding.
    if (useName != nullptr) EnsureReplaceable(*useName);
    Relay(*job);
    if (job->Failure) std::rethrow_exception(job->Failure);
    if (useName != nullptr) MoveVerifiedTemp(job->Temp, *useName);
  } catch (...) {
    Drop(job);
    throw;
  }
  ++FTaken;
  if (job->CrcMismatch) ReportBadCrc(FArchive, item);
  return true;
}

void TArcItemPool::Work(int worker) {
  for (;;) {
    std::shared_ptr<TJob> job;
    rtl::TStream* reader = nullptr;
    {
      std::unique_lock<std::mutex> lock(FMutex);
      FWork.wait(lock, [this] { return FStopping || !FQueue.empty(); });
      if (FStopping) return;
      job = std::move(FQueue.front());
      FQueue.pop_front();
      reader = FReaders[static_cast<size_t>(worker)].get();
      ++FRunning;
    }
    if (!job->Dropped) Run(*job, *reader);
    {
      // The reference goes before anyone can see the job done: a job the caller takes
      // ends on the caller's thread (its failure included), and a dropped one, with its
      // file, before the worker counts as idle.
      std::lock_guard<std::mutex> lock(FMutex);
      job->Done = true;
      job.reset();
      --FRunning;
    }
    FChanged.notify_all();
  }
}

void TArcItemPool::Record(TJob& job, uint8_t percent) {
  if (job.Dropped) throw TJobDropped();
  {
    std::lock_guard<std::mutex> lock(FMutex);
    job.Progress.push_back(percent);
  }
  FChanged.notify_all();
}

// The steps of TestZipItem and of UnzipItemToFile's decoding, in their order, on the
// worker's reader.
void TArcItemPool::Run(TJob& job, rtl::TStream& reader) {
  TArcZipItem& item = *job.Item;
  try {
    CheckItemReadable(item);
    TArcZipArchive::SeekItemLocalHeader(reader, item);
    if (job.Testing) {
      CheckLocalHeader(item, reader, FArchive.NameCodePages());
      TArcZipArchive::SeekItemLocalHeader(reader, item);
    }
    TItemStoredData data = OpenStoredData(item, reader, FArchive.NameCodePages());
    std::unique_ptr<rtl::TStream> in = std::move(data.Stored);
    if (NeedsPassword(item)) {
      std::unique_ptr<rtl::TStream> decrypted;
      if (!job.Password.empty()) decrypted = TryPassword(item, in, data.CheckValue, job.Password);
      if (!decrypted) {
        std::lock_guard<std::mutex> lock(FMutex);
        job.NeedsCaller = true;
        return;
      }
      in = std::move(decrypted);
    }
    {
      std::lock_guard<std::mutex> lock(FMutex);
      job.Started = true;
    }
    FChanged.notify_all();
    const TArcProgressEvent progress = [this, &job](uint8_t percent, bool&) { Record(job, percent); };
    if (job.Testing) {
      TArcBitBucketStream bucket(32768);
      const bool matches = DecodeItemData(item, *in, bucket, progress);
      std::lock_guard<std::mutex> lock(FMutex);
      job.CrcMismatch = !matches;
    } else {
      TArcVerifiedTemp temp = WriteVerifiedTemp(FTempFolder, job.Target, [&](rtl::TStream& file) {
        if (!DecodeItemData(item, *in, file, progress)) throw EArcZipBadCRC();
      });
      std::lock_guard<std::mutex> lock(FMutex);
      job.Temp = std::move(temp);
    }
  } catch (const TJobDropped&) {
    // Nobody waits for it; the temporary file is gone with the exception.
  } catch (...) {
    std::lock_guard<std::mutex> lock(FMutex);
    job.Failure = std::current_exception();
  }
}

}  // namespace qelvo::unzip
