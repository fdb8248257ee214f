/*
 * Opens an archive by file name or over a caller's stream, with the type forced or detected,
 * through OpenAs, which creates, binds and then loads it. The password and disk-request events are
 * stored on the component and copied into the ZIP archive both at binding and whenever they are
 * set, so each newly opened archive gets the current values.
 */
#include "unzip/zip_browser.h"

#include "archive/errors.h"
#include "codecs/compressed_tar.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "unzip/archive_type.h"

namespace qelvo::unzip {

using namespace archive;

void TArcCustomZipBrowser::SetFileName(const std::string& value) {
  FFileName = value;
  // The old archive is closed first, so a failed open never leaves it in place.
  DropArchive();
  // A name of a file that does not exist only closes; observers are still notified.
  if (!value.empty() && platform::FileExists(value)) {
    const TArcArchiveType type = FForceType ? FArchiveType : DetermineArchiveType(value);
    OpenAs(type, nullptr);
  }
  NotifyChange();
}

void TArcCustomZipBrowser::SetStream(rtl::TStream* aStream) {
  FFileName.clear();
  DropArchive();
  // A null stream closes and returns before NotifyChange.
  if (aStream == nullptr) return;
  const TArcArchiveType type = FForceType ? FArchiveType : DetectArchiveType(*aStream);
  OpenAs(type, aStream);
  NotifyChange();
}

void TArcCustomZipBrowser::SetTarAutoHandle(bool value) {
  FTarAutoHandle = value;
  // Only a compressed tar takes the setting at once; any other type gets it at its next opening.
  if (auto* compressed = dynamic_cast<codecs::TArcCompressedTarArchive*>(FArchive.get()))
    compressed->SetTarAutoHandle(value);
}

void TArcCustomZipBrowser::OpenAs(TArcArchiveType type, rtl::TStream* stream) {
  FArchive = CreateArchiveOfType(type, {stream, FFileName, FTarAutoHandle});
  // Binding comes before Load so the password and events are set while loading; FArchiveType
  // changes only once Load succeeded.
  BindArchive();
  FArchive->Load();
  FArchiveType = type;
}

void TArcCustomZipBrowser::BindArchive() {
  TArcBaseBrowser::BindArchive();
  if (TArcZipArchive* zip = ZipArchive()) {
    zip->SetPassword(FPassword);
    zip->OnRequestLastDisk = FOnRequestLastDisk;
    zip->OnRequestNthDisk = FOnRequestNthDisk;
  }
}

void TArcCustomZipBrowser::SetPassword(const rtl::ByteString& value) {
  FPassword = value;
  if (TArcZipArchive* zip = ZipArchive()) zip->SetPassword(value);
}

void TArcCustomZipBrowser::SetOnRequestLastDisk(TArcRequestDiskEvent value) {
  FOnRequestLastDisk = std::move(value);
  if (TArcZipArchive* zip = ZipArchive()) zip->OnRequestLastDisk = FOnRequestLastDisk;
}

void TArcCustomZipBrowser::SetOnRequestNthDisk(TArcRequestNthDiskEvent value) {
  FOnRequestNthDisk = std::move(value);
  if (TArcZipArchive* zip = ZipArchive()) zip->OnRequestNthDisk = FOnRequestNthDisk;
}

TArcZipItem* TArcCustomZipBrowser::GetItem(int index) const { return dynamic_cast<TArcZipItem*>(Items(index)); }

rtl::ByteString TArcCustomZipBrowser::ZipfileComment() const {
  const TArcZipArchive* zip = ZipArchive();
  return zip ? zip->ZipfileComment() : rtl::ByteString();
}

}  // namespace qelvo::unzip
