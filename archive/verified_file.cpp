#include "archive/verified_file.h"

#include <memory>
#include <vector>

#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/os_error.h"
#include "rtl/exceptions.h"
#include "rtl/file_path.h"

namespace qelvo::archive {

namespace {

[[noreturn]] void RaiseCreateFailure(const std::string& target, int code) {
  throw rtl::EFCreateError("Cannot create file \"" + target + "\". " + platform::SysErrorMessage(code));
}

std::string FolderOf(const std::string& target) {
  const std::string folder = rtl::ExtractFilePath(target);
  return folder.empty() ? "." : folder;
}

// A temporary file written elsewhere (a folder on another volume) is copied into
// target's folder, so that the final step stays one rename there.
std::string CopyBeside(const std::string& from, const std::string& target) {
  const std::string copy = platform::GetTempFileName(FolderOf(target), "~qz");
  if (copy.empty()) RaiseCreateFailure(target, platform::GetLastOSError());
  try {
    platform::TFileStream in(from, platform::fmOpenRead | platform::fmShareDenyWrite);
    platform::TFileStream out(copy, platform::fmOpenWrite | platform::fmShareDenyWrite);
    std::vector<char> buffer(1 << 16);
    for (int64_t n; (n = in.Read(buffer.data(), static_cast<int64_t>(buffer.size()))) > 0;)
      out.WriteBuffer(buffer.data(), n);
  } catch (...) {
    platform::DeleteFile(copy);
    throw;
  }
  return copy;
}

}  // namespace

TArcVerifiedTemp& TArcVerifiedTemp::operator=(TArcVerifiedTemp&& other) noexcept {
  if (this != &other) {
    Discard();
    FPath = std::move(other.FPath);
    other.FPath.clear();
  }
  return *this;
}

void TArcVerifiedTemp::Discard() noexcept {
  if (FPath.empty()) return;
  platform::DeleteFile(FPath);
  FPath.clear();
}

// An existing file in the item's place must be one we may write to (a read-only file
// stops the item, as writing over it directly would); the check opens it without
// truncating, so the older copy stays as it is.
void EnsureReplaceable(const std::string& target) {
  if (!platform::FileExists(target)) return;
  try {
    platform::TFileStream probe(target, platform::fmOpenWrite | platform::fmShareDenyWrite);
  } catch (const rtl::EFOpenError& e) {
    std::string message = e.what();
    if (message.compare(0, 16, "Cannot open file") == 0) message.replace(0, 16, "Cannot create file");
    throw rtl::EFCreateError(message);
  }
}

TArcVerifiedTemp WriteVerifiedTemp(const std::string& folder, const std::string& target,
                                   const std::function<void(rtl::TStream& file)>& write) {
  TArcVerifiedTemp temp;
  temp.FPath = platform::GetTempFileName(folder, "~qz");
  if (temp.FPath.empty()) RaiseCreateFailure(target, platform::GetLastOSError());
  auto file = std::make_unique<platform::TFileStream>(temp.FPath, platform::fmOpenWrite | platform::fmShareDenyWrite);
  try {
    write(*file);
  } catch (const rtl::EWriteError&) {
    // A write the file refused (a full disk, a size limit) fails with the system's
    // reason and the path, not only as a stream error.
    if (const int code = file->LastWriteError(); code != 0)
      throw rtl::EInOutError("Cannot write \"" + target + "\": " + platform::SysErrorMessage(code), code);
    throw;
  }
  return temp;
}

void MoveVerifiedTemp(TArcVerifiedTemp& temp, const std::string& target) {
  if (platform::ReplaceFile(temp.FPath, target)) {
    temp.FPath.clear();
    return;
  }
  const int code = platform::GetLastOSError();
  if (rtl::ExtractFilePath(temp.FPath) == rtl::ExtractFilePath(target)) RaiseCreateFailure(target, code);
  TArcVerifiedTemp beside;
  beside.FPath = CopyBeside(temp.FPath, target);
  temp.Discard();
  MoveVerifiedTemp(beside, target);
}

void WriteVerifiedFile(const std::string& target, const std::function<void(rtl::TStream& file)>& write) {
  EnsureReplaceable(target);
  TArcVerifiedTemp temp = WriteVerifiedTemp(FolderOf(target), target, write);
  MoveVerifiedTemp(temp, target);
}

}  // namespace qelvo::archive
