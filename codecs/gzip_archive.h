#pragma once
// TArcGzipArchive: a gzip file as one item, named as its first member's header says (or
// after the file when it stores no name), or, for a gzipped tar with TarAutoHandle on,
// the tar's items, read in one pass through the gzip filter like the other compressed
// types (filtered_archive.h). Every member of a multi-member file is decoded, and each
// member's CRC-32 and size are checked against its tail, on extraction as in tests.
#include <memory>
#include <string>

#include "codecs/filtered_archive.h"
#include "codecs/gzip_member.h"

namespace qelvo::codecs {

class TArcGzipArchive : public TArcFilteredArchive {
 public:
  using TArcFilteredArchive::TArcFilteredArchive;
  bool IsGzippedTar() const { return IsCompressedTar(); }
  void SetIsGzippedTar(bool value) { SetIsCompressedTar(value); }

 protected:
  std::unique_ptr<TArcDecodeFilter> CreateFilter(rtl::TStream& source) const override {
    return CreateGzipFilter(source);
  }
  std::string ItemName(const std::string& archiveName) const override {
    return CompressedItemName(archiveName, ".TGZ");
  }
  std::unique_ptr<archive::TArcArchiveItem> NewItem() const override { return std::make_unique<TArcGzipItem>(); }
  // The first member's header and the file's tail.
  void LoadItem(archive::TArcArchiveItem& item) override;
  bool ItemHasTime() const override { return true; }
};

// atGzip, atGzippedTar (the first 512 decoded bytes are a tar header) or atUnknown; the
// stream position is kept.
archive::TArcArchiveType ProbeGzip(rtl::TStream& stream);

}  // namespace qelvo::codecs
