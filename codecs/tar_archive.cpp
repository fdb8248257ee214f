#include "codecs/tar_archive.h"

#include <algorithm>

#include "archive/errors.h"
#include "archive/stream_reads.h"
#include "rtl/exceptions.h"
#include "rtl/text.h"

namespace qelvo::codecs {

using namespace archive;

TArcTarArchive::TArcTarArchive(const std::string& fileName, uint16_t mode) : TArcArchive(fileName, mode) {}

TArcTarArchive::TArcTarArchive(rtl::TStream* stream, const std::string& archiveName)
    : TArcArchive(stream, archiveName) {}

std::unique_ptr<TArcArchiveItem> TArcTarArchive::CreateItem(const std::string& storedName) {
  auto item = std::make_unique<TArcTarItem>();
  item->SetFileName(storedName);
  return item;
}

TArcTarItem* TArcTarArchive::Items(int index) const {
  auto* item = dynamic_cast<TArcTarItem*>(TArcArchive::Items(index));
  if (item == nullptr) throw EArcTarBadOp();
  return item;
}

void TArcTarArchive::WriteArchive() { throw EArcTarBadOp(); }

void TArcTarArchive::ReadArchive() {
  const int64_t size = FStream->Size();
  StartList(size);
  while (ListNextItem(size)) {
  }
  FinishList();
}

void TArcTarArchive::StartList(int64_t size) {
  FList = std::make_unique<TListCursor>(FStream);
  FList->More = size > 0 && FList->Helper.FindFirstItem();
  FArchFormat = FList->More ? UNKNOWN_FORMAT : V7_FORMAT;
  FArchReadOnly = false;
}

void TArcTarArchive::TListCursor::Advance(rtl::TStream& stream, int64_t size) {
  SeekWithin(stream, static_cast<uint64_t>(NextHeader), size);
  Helper.FCurrItemPreHdrs = 0;
  More = Helper.FindNextItem(0);
}

bool TArcTarArchive::ListNextItem(int64_t size) {
  rtl::TStream& stream = *FStream;
  TListCursor& list = *FList;
  if (list.Started) {
    // The item before may have been extracted since: its end is known, not the position.
    list.Advance(stream, size);
  }
  list.Started = true;
  bool added = false;
  while (!added && list.More && stream.Position() < size) {
    try {
      auto item = std::make_unique<TArcTarItem>();
      item->FTarItem.StreamPosition = stream.Position();
      LoadTarItem(*item, stream, &list.Globals);
      // The parsed fields are what the item needs from here on; its header blocks (a pax
      // or long-name chain is several) would make a large archive's list cost a block or
      // more per member.
      std::vector<TArcTarHeaderRec>().swap(item->FTarHeaderList);
      std::vector<TArcTarBlockType>().swap(item->FTarHeaderTypeList);
      const TArcTarItemRec& rec = item->FTarItem;
      if (rec.ItemReadOnly) FArchReadOnly = true;
      int64_t dataSize = list.Helper.FCurrItemSize;
      int64_t headers = list.Helper.FCurrItemPreHdrs;
      // "./", the folder the archive was made from, is the base folder itself.
      const bool baseFolder = rec.LinkFlag == '5' && (rec.Name == "." || rec.Name == "./");
      if (baseFolder) {
        headers = rec.FileHeaderCount;
        dataSize = 0;
      } else if (rec.ItemType != UNKNOWN_ITEM) {
        headers = rec.FileHeaderCount;
        FArchFormat = std::max(FArchFormat, rec.ArchiveFormat);
        dataSize = TarFlagCarriesData(rec.LinkFlag) ? rec.Size : 0;
        item->FTarItem.ArchiveFormat = FArchFormat;
        item->FTarItem.ItemReadOnly = FArchReadOnly;
        FItemList->Add(std::move(item));
        added = true;
      } else {
        bool confirm = true;
        ConfirmProcessItem(item.get(), ptFoundUnhandled, confirm);
      }
      list.NextHeader = rec.StreamPosition + (headers + TarDataBlocks(dataSize)) * kTarBlockSize;
      if (!FListOpen) {
        bool abort = false;
        NotifyArchiveProgress(PercentOf(size, stream.Position()), abort);
        if (abort) {
          FStatus = asInvalid;
          throw EArcUserAbort();
        }
      }
      if (!added) list.Advance(stream, size);
    } catch (const rtl::Exception&) {
      // One cause for every failure while reading an item, the user's abort included.
      throw EArcTarBadOp();
    }
  }
  return added;
}

void TArcTarArchive::FinishList() {
  FList.reset();
  for (int i = 0; i < FItemList->Count(); ++i) {
    Items(i)->FTarItem.ArchiveFormat = FArchFormat;
    Items(i)->FTarItem.ItemReadOnly = FArchReadOnly;
  }
  bool ignored = false;
  NotifyArchiveProgress(100, ignored);
  FIsDirty = false;
}

void TArcTarArchive::ExtractItemByIndexToStream(int index, rtl::TStream* stream) {
  TArcTarItem& item = *Items(index);  // EListError out of range
  const TArcTarItemRec& rec = item.FTarItem;
  if (rec.ItemType == UNKNOWN_ITEM) throw EArcTarBadOp();
  if (rec.ItemType == UNSUPPORTED_ITEM && (rec.Name.size() >= 100 || rec.LinkName.size() >= 100))
    throw EArcTarBadOp();
  if (stream == nullptr) throw EArcBadStream();
  FStream->Seek(rec.StreamPosition + kTarBlockSize * static_cast<int64_t>(rec.FileHeaderCount), rtl::soBeginning);
  if (TarFlagCarriesData(rec.LinkFlag) || rec.LinkFlag == '1' || rec.LinkFlag == '2')
    CopyTarData(*FStream, *stream, rec.Size);
}

void TArcTarArchive::ExtractItemByIndex(int index, const std::string& useName) {
  TArcTarItem& item = *Items(index);
  ExtractToFile(item, useName, true, [&](rtl::TStream& file) { ExtractItemByIndexToStream(index, &file); });
}

void TArcTarArchive::TestItemByIndex(int index) {
  const TArcTarItem& item = *Items(index);
  const int64_t saved = FStream->Position();
  FStream->Seek(item.FTarItem.StreamPosition, rtl::soBeginning);
  const TArcArchiveType answer = ProbeTar(*FStream);
  FStream->Seek(saved, rtl::soBeginning);
  if (answer != atTar) throw EArcTarInvalid();
}

TArcArchiveType ProbeTar(rtl::TStream& stream) {
  const int64_t saved = stream.Position();
  TArcArchiveType answer = atUnknown;
  try {
    TArcTarItem item;
    item.FTarItem.StreamPosition = saved;
    LoadTarItem(item, stream);
    if (item.FTarItem.ItemType != UNKNOWN_ITEM && item.FTarItem.ChkSumPass) answer = atTar;
    // An archive without items is only its end-of-archive zero blocks.
    const TArcTarHeaderRec& first = item.FTarHeaderList.front();
    if (std::all_of(std::begin(first.Bytes), std::end(first.Bytes), [](uint8_t b) { return b == 0; }))
      answer = atTar;
  } catch (const rtl::EReadError&) {
  } catch (const EArcTarInvalid&) {
  }
  stream.Seek(saved, rtl::soBeginning);
  return answer;
}

void CopyTarData(rtl::TStream& in, rtl::TStream& out, int64_t count) {
  constexpr int64_t kChunk = 64 * 1024;
  auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(std::min(std::max<int64_t>(count, 1), kChunk)));
  while (count > 0) {
    const int64_t n = std::min(count, kChunk);
    in.ReadBuffer(buffer.get(), n);
    out.WriteBuffer(buffer.get(), n);
    count -= n;
  }
}

}  // namespace qelvo::codecs
