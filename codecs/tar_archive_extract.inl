#pragma once
// Template part of tar_archive.h.
#include "archive/errors.h"
#include "archive/links.h"
#include "archive/paths.h"
#include "archive/verified_file.h"
#include "platform/file_system.h"

namespace qelvo::codecs {

template <class Copy>
void TArcTarArchive::ExtractToFile(archive::TArcArchiveItem& item, const std::string& useName, bool setTimes,
                                   Copy&& copy) {
  // A later member replaces what an earlier one of the same name left, as tar does.
  if (item.IsDirectory()) {
    archive::ClearPlaceForFolder(useName);
    archive::CreateDirectoryPath(useName);
  } else {
    archive::ClearPlaceForFile(useName);
    try {
      archive::WriteVerifiedFile(useName, [&](rtl::TStream& file) { copy(file); });
    } catch (const archive::EArcUserAbort&) {
      SetStatus(archive::asInvalid);
      throw;
    } catch (const archive::EArcAbortProgress&) {
      SetStatus(archive::asInvalid);
      throw;
    }
  }
  if (!setTimes) return;
  platform::FileSetDate(useName, item.LastModTimeAsDateTime());  // a failure leaves the current time
  uint32_t attributes = item.NativeFileAttributes();
  // A read-only folder would refuse the items that follow into it.
  if (item.IsDirectory()) attributes &= ~uint32_t{platform::faReadOnly};
  platform::FileSetAttr(useName, attributes);
}

}  // namespace qelvo::codecs
