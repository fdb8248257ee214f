#pragma once
// TArcBzip2Archive: a bzip2 file as one item named after the file, or, for a bzipped tar
// with TarAutoHandle on, the tar's items; every stream of a multi-stream file is decoded.
#include <string>

#include "codecs/filtered_archive.h"

namespace qelvo::codecs {

class TArcBzip2Item : public archive::TArcArchiveItem {};

class TArcBzip2Archive : public TArcFilteredArchive {
 public:
  using TArcFilteredArchive::TArcFilteredArchive;
  bool IsBzippedTar() const { return IsCompressedTar(); }
  void SetIsBzippedTar(bool value) { SetIsCompressedTar(value); }

 protected:
  std::unique_ptr<TArcDecodeFilter> CreateFilter(rtl::TStream& source) const override {
    return CreateBzip2Filter(source);
  }
  std::string ItemName(const std::string& archiveName) const override;
  std::unique_ptr<archive::TArcArchiveItem> NewItem() const override { return std::make_unique<TArcBzip2Item>(); }
};

// The item name for an archive file name: "unknown" for none, ".tbz"/".tbz2" become
// ".tar", any other extension is dropped. Folders are not part of the name.
std::string Bzip2ItemName(const std::string& archiveName);
// atBzip2 for a file that starts with the bzip2 signature and a block (or end) magic,
// atBzippedTar when its content starts with a real tar header, else atUnknown; the
// stream position is kept.
archive::TArcArchiveType ProbeBzip2(rtl::TStream& stream);

}  // namespace qelvo::codecs
