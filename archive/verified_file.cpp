#include "archive/verified_file.h"

#include <memory>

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

}  // namespace

void WriteVerifiedFile(const std::string& target, const std::function<void(rtl::TStream& file)>& write) {
  EnsureReplaceable(target);
  const std::string folder = rtl::ExtractFilePath(target);
  const std::string temporary = platform::GetTempFileName(folder.empty() ? "." : folder, "~qz");
  if (temporary.empty()) RaiseCreateFailure(target, platform::GetLastOSError());
  auto file = std::make_unique<platform::TFileStream>(temporary, platform::fmOpenWrite | platform::fmShareDenyWrite);
  try {
    try {
      write(*file);
    } catch (const rtl::EWriteError&) {
      // A write the file refused (a full disk, a size limit) fails with the system's
      // reason and the path, not only as a stream error.
      if (const int code = file->LastWriteError(); code != 0)
        throw rtl::EInOutError("Cannot write \"" + target + "\": " + platform::SysErrorMessage(code), code);
      throw;
    }
    file.reset();
    if (!platform::ReplaceFile(temporary, target)) RaiseCreateFailure(target, platform::GetLastOSError());
  } catch (...) {
    file.reset();
    platform::DeleteFile(temporary);
    throw;
  }
}

}  // namespace qelvo::archive
