#pragma once
// Compressed files read through a decode filter (codecs/decode_filter.h): one item named
// after the file (or, for gzip, as its header says), or, for a compressed tar with
// TarAutoHandle on, the tar's items. The gzip, bzip2, xz and zstd types are this class
// with their filter, their probe and their extensions for the item's name.
//
// A compressed tar is read in one pass through the filter: opening reads the first
// header only, and the list grows as it is processed (TArcArchive::ReadNextItem), so
// listing, testing and extracting everything each decode the file once and write no
// scratch file. Only an item asked for behind what the filter has passed (random access:
// extracting or testing out of order, again, or by index after the list was read) needs
// the decoded tar whole: it is then decoded once into the paged memory stream.
#include <memory>
#include <string>

#include "codecs/compressed_tar.h"
#include "codecs/decode_filter.h"

namespace qelvo::codecs {

class TArcFilteredArchive : public TArcCompressedTarArchive {
 public:
  using TArcCompressedTarArchive::TArcCompressedTarArchive;
  void ReadArchive() override;
  void ExtractItemByIndex(int index, const std::string& useName) override;
  void ExtractItemByIndexToStream(int index, rtl::TStream* stream) override;
  void TestItemByIndex(int index) override;

 protected:
  virtual std::unique_ptr<TArcDecodeFilter> CreateFilter(rtl::TStream& source) const = 0;
  // The item's name for the archive's file name (see CompressedItemName).
  virtual std::string ItemName(const std::string& archiveName) const = 0;
  // The one item of the file, before it is loaded.
  virtual std::unique_ptr<archive::TArcArchiveItem> NewItem() const {
    return std::make_unique<archive::TArcArchiveItem>();
  }
  // Fills the one item (FCompressedStream is set): by default it is named after the file.
  virtual void LoadItem(archive::TArcArchiveItem& item);
  // Whether the one item carries a modification time to give its file.
  virtual bool ItemHasTime() const { return false; }
  // Decodes the whole file, from its start, into dest.
  void Expand(rtl::TStream& dest);
  // Passes what a filter ignored (its Warning) on to the owner.
  void ReportFilterWarning(const TArcDecodeFilter& filter);

 private:
  bool ReadNextItem() override;
  // The item's data is behind the filter: the tar is decoded whole (see above).
  void EnsureItemReachable(const TArcTarItem& item) override;

  TArcFilterWindow* FWindow = nullptr;  // the tar stream while it is read in one pass
};

// The item name of a compressed file: "unknown" for none; an extension of tarExtensions
// (upper case, ';'-separated: ".TBZ;.TBZ2") becomes ".tar", any other is dropped.
// Folders are not part of the name.
std::string CompressedItemName(const std::string& archiveName, const char* tarExtensions);

class TArcXzArchive : public TArcFilteredArchive {
 public:
  using TArcFilteredArchive::TArcFilteredArchive;

 protected:
  std::unique_ptr<TArcDecodeFilter> CreateFilter(rtl::TStream& source) const override { return CreateXzFilter(source); }
  std::string ItemName(const std::string& archiveName) const override {
    return CompressedItemName(archiveName, ".TXZ");
  }
};

class TArcZstdArchive : public TArcFilteredArchive {
 public:
  using TArcFilteredArchive::TArcFilteredArchive;

 protected:
  std::unique_ptr<TArcDecodeFilter> CreateFilter(rtl::TStream& source) const override {
    return CreateZstdFilter(source);
  }
  std::string ItemName(const std::string& archiveName) const override {
    return CompressedItemName(archiveName, ".TZST;.TZS");
  }
};

// atXz / atXzTar and atZstd / atZstdTar (the first decoded block is a tar header, or the
// zero end block) or atUnknown; the stream position is kept.
archive::TArcArchiveType ProbeXz(rtl::TStream& stream);
archive::TArcArchiveType ProbeZstd(rtl::TStream& stream);

}  // namespace qelvo::codecs
