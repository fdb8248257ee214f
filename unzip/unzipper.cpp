/*
 * Configures the unzip component and forwards its extract and test calls to the opened archive.
 * SetFileName refuses a missing or empty file before the browser closes anything. Extract options,
 * password retries and the worker count live on the component and are copied into each archive at
 * binding, where the item helpers and, above one worker, a lookahead pool are installed. Overwrite
 * confirmations default to yes, and password requests go to the component's own OnNeedPassword,
 * whose answer becomes the stored password.
 */
#include "unzip/unzipper.h"

#include "archive/errors.h"
#include "archive/paths.h"
#include "platform/file_system.h"
#include "platform/processors.h"
#include "unzip/item_extraction.h"
#include "unzip/item_pool.h"

namespace qelvo::unzip {

using namespace archive;

TArcCustomUnZipper::TArcCustomUnZipper(TArcBaseComponent* aOwner) : TArcCustomZipBrowser(aOwner) {
  SetExtractOptions({eoCreateDirs});
  SetPasswordRetries(3);
}

void TArcCustomUnZipper::SetFileName(const std::string& value) {
  if (!value.empty()) {
    if (!platform::FileExists(value)) throw EArcFileNotFound();
    // A refusal raises before the browser's SetFileName runs, so the archive already open stays
    // open.
    if (FileSizeOf(value) <= 0) throw EArcBadStream();
  }
  TArcCustomZipBrowser::SetFileName(value);
}

void TArcCustomUnZipper::SetExtractOptions(TArcExtractOptions value) {
  FExtractOptions = value;
  // The value is kept for the next archive too, because BindArchive copies it again.
  if (FArchive) FArchive->SetExtractOptions(value);
}

void TArcCustomUnZipper::SetPasswordRetries(uint8_t value) {
  FPasswordRetries = value;
  if (TArcZipArchive* zip = ZipArchive()) zip->SetPasswordRetries(value);
}

void TArcCustomUnZipper::ExtractFiles(std::string_view fileMask) { OpenedArchive().ExtractFiles(fileMask); }
void TArcCustomUnZipper::ExtractFilesEx(std::string_view fileMask, std::string_view exclusionMask) {
  OpenedArchive().ExtractFilesEx(fileMask, exclusionMask);
}
void TArcCustomUnZipper::ExtractAt(int index, const std::string& newName) { OpenedArchive().ExtractAt(index, newName); }
void TArcCustomUnZipper::ExtractToStream(std::string_view fileName, rtl::TStream* stream) {
  OpenedArchive().ExtractToStream(fileName, stream);
}
void TArcCustomUnZipper::ExtractTaggedItems() { OpenedArchive().ExtractTaggedItems(); }
void TArcCustomUnZipper::TestTaggedItems() { OpenedArchive().TestTaggedItems(); }
void TArcCustomUnZipper::TestAt(int index) { OpenedArchive().TestAt(index); }

void TArcCustomUnZipper::TestFiles(std::string_view fileMask) { OpenedArchive().TestFiles(fileMask); }

void TArcCustomUnZipper::BindArchive() {
  TArcCustomZipBrowser::BindArchive();
  // OpenAs binds before Load, so these settings and helpers are in place while the archive loads.
  FArchive->SetExtractOptions(FExtractOptions);
  FArchive->OnConfirmOverwrite = [this](std::string& name, bool& confirm) { ConfirmOverwrite(name, confirm); };
  if (TArcZipArchive* zip = ZipArchive()) {
    zip->SetPasswordRetries(FPasswordRetries);
    zip->OnNeedPassword = [this](TArcArchive*, rtl::ByteString& newPassword) { ForwardNeedPassword(newPassword); };
    zip->ExtractHelper = UnzipItemToFile;
    zip->ExtractToStreamHelper = UnzipItemToStream;
    zip->TestHelper = TestZipItem;
    // With one worker no pool is installed and every item is done on the caller's thread; a later
    // SetWorkers counts only from the next binding.
    if (FWorkers > 1) zip->SetItemLookahead(std::make_unique<TArcItemPool>(*zip, FWorkers));
  }
}

int TArcCustomUnZipper::DefaultWorkers() { return std::clamp(platform::ProcessorCount(), 1, kMaxWorkers); }

void TArcCustomUnZipper::ConfirmOverwrite(std::string& name, bool& confirm) {
  // Starts as yes, so without a handler existing files are replaced.
  confirm = true;
  if (OnConfirmOverwrite) OnConfirmOverwrite(name, confirm);
}

void TArcCustomUnZipper::ForwardNeedPassword(rtl::ByteString& newPassword) {
  if (!OnNeedPassword) return;
  OnNeedPassword(this, newPassword);
  // Even an empty answer replaces the stored password, on the component and on the open ZIP
  // archive.
  SetPassword(newPassword);
}

}  // namespace qelvo::unzip
