#pragma once
// TArcTarArchive: the tar format of the archive model. Items are found by walking the
// header chain from the start; each item keeps the offset of its first header block, so
// extraction seeks there and copies the data behind the headers. Only two zero blocks
// (or one and the physical end) end the archive; a damaged header is listed as a member
// that fails, and the walk resynchronises on the next real header.
//
// What is more than a copy of the data lives in tar_restore.cpp: sparse members (holes
// restored as holes where the file system makes them), hard links (the content of the
// earlier member they name) and symbolic links (made only when their target stays inside
// the base folder, archive/links.h). Devices and FIFOs are listed and skipped with a
// warning.
#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "codecs/tar_header.h"

namespace qelvo::codecs {

class TArcTarArchive : public archive::TArcArchive {
 public:
  TArcTarArchive(const std::string& fileName, uint16_t mode);
  TArcTarArchive(rtl::TStream* stream, const std::string& archiveName);

  std::unique_ptr<archive::TArcArchiveItem> CreateItem(const std::string& storedName) override;
  void ExtractItemByIndex(int index, const std::string& useName) override;
  void ExtractItemByIndexToStream(int index, rtl::TStream* stream) override;
  void ReadArchive() override;
  // Writing tar archives is not supported: fails with EArcTarBadOp.
  void WriteArchive() override;
  void TestItemByIndex(int index) override;
  bool SupportsEmptyFolders() const override { return true; }

  // The tar item at index; EArcTarBadOp while a compressed archive shows its one item.
  TArcTarItem* Items(int index) const;
  bool ArchReadOnly() const { return FArchReadOnly; }
  TArcTarHeaderFormat ArchFormat() const { return FArchFormat; }
  // The holes a sparse member may add to what the archive stores (its restored size less
  // its stored bytes): a member declaring more fails, so that a small archive cannot fill
  // the disk. The caller may raise it.
  int64_t MaxSparseHoles() const { return FMaxSparseHoles; }
  void SetMaxSparseHoles(int64_t value) { FMaxSparseHoles = value; }
  static constexpr int64_t kDefaultMaxSparseHoles = int64_t{1} << 30;

 protected:
  // A damaged member fails with its damage before anything is done for it.
  void CheckItemUsable(int index) override;
  // Writes an extracted item's file (or folder) and sets its time and attributes;
  // shared by the compressed types, whose single item is decoded by copy.
  template <class Copy>
  void ExtractToFile(archive::TArcArchiveItem& item, const std::string& useName, bool setTimes, Copy&& copy);

  // Reading the header chain an item at a time (ReadArchive reads it whole; a compressed
  // tar read in one pass reads it as it extracts). size bounds the seeks.
  void StartList(int64_t size);
  // Adds the next item to the list; false at the end.
  bool ListNextItem(int64_t size);
  // Every item gets the archive's format and read-only flag; progress 100.
  void FinishList();

  struct TListCursor {
    explicit TListCursor(rtl::TStream* stream) : Helper(stream) {}
    TArcTarStreamHelper Helper;
    TArcTarPaxValues Globals;
    bool More = false;
    bool Started = false;
    int64_t NextHeader = 0;  // where the item after the last one read starts
    int ItemsRead = 0;
  };
  // Moves to the list's NextHeader and looks for the item there; warns about a lone zero
  // block or an end without end blocks.
  void AdvanceList(int64_t size);
  std::unique_ptr<TListCursor> FList;
  bool FArchReadOnly = false;
  TArcTarHeaderFormat FArchFormat = UNKNOWN_FORMAT;
  int64_t FMaxSparseHoles = kDefaultMaxSparseHoles;

  // Makes the item's data readable from FStream (a compressed tar read in one pass may
  // have to decode the tar whole for an item it has passed).
  virtual void EnsureItemReachable(const TArcTarItem& item) { (void)item; }

  // --- tar_restore.cpp ----------------------------------------------------------------
  // How a sparse member's holes reach the destination: as zeros, as gaps a file keeps
  // (seeking; the file system makes them holes where it can), or not at all (a test).
  enum THoles { hoWrite, hoSeek, hoSkip };
  // Copies the member's content (its data; a sparse member's fragments at their places;
  // a hard link's target member) to stream.
  void WriteContent(int index, rtl::TStream& stream, THoles holes);
  // The earlier member a hard link without a body names, or -1.
  int HardLinkTarget(int index);
  // Makes the symbolic link, or the copy that stands in for it where no link can be made.
  void ExtractSymbolicLink(int index, const std::string& useName);
};

// atTar when the block at the stream's position is a tar header (its checksum passes),
// carries the ustar magic, or is a zero block (an archive without items); the stream
// position is kept.
archive::TArcArchiveType ProbeTar(rtl::TStream& stream);

// Copies exactly count bytes in pieces; a short source raises EReadError.
void CopyTarData(rtl::TStream& in, rtl::TStream& out, int64_t count);

}  // namespace qelvo::codecs

#include "codecs/tar_archive_extract.inl"
