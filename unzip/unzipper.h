#pragma once
// The unzip component: the one object the rest of the system uses to unpack an archive
// file. Typical use, as the installer does it:
//
//   TArcUnZipper unzipper(nullptr);
//   unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
//   unzipper.SetFileName("C:\\temp\\package.zip");   // opens and reads the directory
//   unzipper.SetBaseDirectory("C:\\Product\\");
//   unzipper.ExtractFiles("*.*");                    // item failures go to OnProcessItemFailure
//
// Opening failures raise; a failure of one item is reported and the next item follows.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "unzip/zip_browser.h"

namespace qelvo::unzip {

using TArcBrowserNeedPasswordEvent = std::function<void(TArcBaseBrowser* sender, rtl::ByteString& newPassword)>;

class TArcCustomUnZipper : public TArcCustomZipBrowser {
 public:
  explicit TArcCustomUnZipper(TArcBaseComponent* aOwner);

  // Refuses a missing file (EArcFileNotFound) and an empty one (EArcBadStream) before
  // anything changes, then opens it.
  void SetFileName(const std::string& value) override;

  archive::TArcExtractOptions ExtractOptions() const { return FExtractOptions; }
  void SetExtractOptions(archive::TArcExtractOptions value);
  uint8_t PasswordRetries() const { return FPasswordRetries; }
  void SetPasswordRetries(uint8_t value);
  // Threads that decode ZIP items ahead of the extract and test loops, while every event
  // stays on the caller's thread in archive order (unzip/item_pool.h); 1 does every item
  // on the caller's thread. DefaultWorkers() after creation; takes effect at the next
  // opening of an archive.
  int Workers() const { return FWorkers; }
  void SetWorkers(int value) { FWorkers = std::clamp(value, 1, kMaxWorkers); }
  static constexpr int kMaxWorkers = 8;
  // One per processor, at most kMaxWorkers.
  static int DefaultWorkers();
  archive::TArcConfirmOverwriteEvent OnConfirmOverwrite;
  TArcBrowserNeedPasswordEvent OnNeedPassword;

  // Each fails with EArcNoArchive when no archive is open.
  void ExtractFiles(std::string_view fileMask);
  void ExtractFilesEx(std::string_view fileMask, std::string_view exclusionMask);
  void ExtractAt(int index, const std::string& newName);
  void ExtractToStream(std::string_view fileName, rtl::TStream* stream);
  void ExtractTaggedItems();
  void TestTaggedItems();
  void TestAt(int index);
  void TestFiles(std::string_view fileMask);

 protected:
  void BindArchive() override;
  virtual void ConfirmOverwrite(std::string& name, bool& confirm);
  virtual void ForwardNeedPassword(rtl::ByteString& newPassword);

 private:
  archive::TArcExtractOptions FExtractOptions;
  uint8_t FPasswordRetries = 3;
  int FWorkers = DefaultWorkers();
};

// The component as it is placed and configured; it adds nothing.
class TArcUnZipper final : public TArcCustomUnZipper {
 public:
  explicit TArcUnZipper(TArcBaseComponent* aOwner = nullptr) : TArcCustomUnZipper(aOwner) {}
};

}  // namespace qelvo::unzip
