#include "archive/span_read_stream.h"

#include <algorithm>

#include "archive/errors.h"
#include "archive/zip_archive.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "rtl/file_path.h"

namespace qelvo::archive {

TArcSpanReadStream::TArcSpanReadStream(std::string archiveName, std::unique_ptr<rtl::TStream> stream,
                                       uint32_t currentImage)
    : TArcSpanBaseStream(std::move(archiveName)),
      FCurrentImage(currentImage),
      FAnchorImage(currentImage),
      FLastImage(currentImage),
      FStream(std::move(stream)) {
  DetermineSplit();
}

void TArcSpanReadStream::SetOnRequestImage(TArcRequestImageEvent value) {
  TArcSpanBaseStream::SetOnRequestImage(std::move(value));
  DetermineSplit();
}

// Parts are files of one folder when the first one is there, or when the archive is not
// on removable media (where nobody could change disks).
void TArcSpanReadStream::DetermineSplit() {
  FIsSplit = platform::FileExists(ImageName(1)) || !IsRemovableDrive(FArchiveName);
}

std::unique_ptr<TArcSpanReadStream> TArcSpanReadStream::OpenSplitCopy() const {
  if (!FIsSplit) return nullptr;
  auto copy = std::make_unique<TArcSpanReadStream>(
      FArchiveName,
      std::make_unique<platform::TFileStream>(FArchiveName, platform::fmOpenRead | platform::fmShareDenyWrite),
      FLastImage);
  if (!copy->FIsSplit) return nullptr;
  return copy;
}

void TArcSpanReadStream::SeekImage(uint32_t image, int64_t offset) {
  if (image > FLastImage) throw EArcZipInvalid();
  // A part that failed to open is opened again, so one missing part does not make the
  // rest of the set unreadable.
  if (FStream == nullptr || image != FCurrentImage) OpenImage(image);
  if (offset < 0 || offset > FStream->Size()) throw EArcZipInvalid();
  FStream->Seek(offset, rtl::soBeginning);
  FAnchorImage = image;
  FCurrentBase = 0;
}

void TArcSpanReadStream::OpenImage(uint32_t image) {
  FStream.reset();
  FCurrentImage = image;
  std::string name = FArchiveName;
  if (FIsSplit) {
    if (image != FLastImage) name = ImageName(static_cast<int32_t>(image) + 1);
  } else {
    WaitForDisk(image);
  }
  FStream = std::make_unique<platform::TFileStream>(name, platform::fmOpenRead | platform::fmShareDenyWrite);
}

// Asks for the disk until its folder can be read.
void TArcSpanReadStream::WaitForDisk(uint32_t image) {
  if (!OnRequestNthDisk) throw EArcUserAbort();
  const std::string folder = rtl::ExtractFilePath(FArchiveName);
  do {
    bool abort = false;
    OnRequestNthDisk(static_cast<rtl::TStream*>(this), static_cast<uint8_t>(image + 1), abort);
    if (abort) throw EArcUserAbort();
  } while (platform::DiskFree(folder.empty() ? platform::CurrentFolder() : folder) < 0);
}

int64_t TArcSpanReadStream::Read(void* buffer, int64_t count) {
  if (FStream == nullptr) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t n = FStream->Read(out + done, count - done);
    if (n > 0) {
      done += n;
      continue;
    }
    // The open part is exhausted.
    if (FCurrentImage >= FLastImage) break;
    const int64_t size = FStream->Size();
    OpenImage(FCurrentImage + 1);
    FCurrentBase += size;
  }
  return done;
}

int64_t TArcSpanReadStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  if (FStream == nullptr) return 0;
  int64_t target = 0;
  if (origin == rtl::soBeginning) {
    target = offset;
  } else if (origin == rtl::soCurrent) {
    if (__builtin_add_overflow(FCurrentBase + FStream->Position(), offset, &target)) target = -1;
  } else {
    throw EArcException("TArcSpanReadStream.Seek unsupported");
  }
  if (target < 0) throw EArcException("TArcSpanReadStream.Seek unsupported");
  // Back into earlier parts, never before the anchor: what lies before it is unmeasured.
  while (target < FCurrentBase) {
    if (FCurrentImage <= FAnchorImage) throw EArcException("TArcSpanReadStream.Seek unsupported");
    OpenImage(FCurrentImage - 1);
    FCurrentBase -= FStream->Size();
  }
  // On into later parts; the last one ends the set.
  while (target - FCurrentBase > FStream->Size() && FCurrentImage < FLastImage) {
    const int64_t size = FStream->Size();
    OpenImage(FCurrentImage + 1);
    FCurrentBase += size;
  }
  const int64_t within = std::min(target - FCurrentBase, FStream->Size());
  FStream->Seek(within, rtl::soBeginning);
  return FCurrentBase + within;
}

const std::vector<int64_t>& TArcSpanReadStream::SplitPartStarts() {
  if (FPartStartsKnown) return FPartStarts;
  FPartStartsKnown = true;
  if (!FIsSplit) return FPartStarts;
  // Stops at the first part that is missing: a count taken from the file sizes nothing.
  std::vector<int64_t> starts{0};
  for (uint32_t image = 0; image < FLastImage; ++image) {
    const int64_t size = platform::FileSize(ImageName(static_cast<int32_t>(image) + 1));
    if (size < 0) return FPartStarts;
    starts.push_back(starts.back() + size);
  }
  FPartStarts = std::move(starts);
  return FPartStarts;
}

int64_t TArcSpanReadStream::Write(const void*, int64_t) { throw EArcException("TArcSpanReadStream.Write unsupported"); }

}  // namespace qelvo::archive
