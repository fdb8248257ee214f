#include "codecs/tar_archive.h"

#include <algorithm>
#include <cstring>

#include "archive/errors.h"
#include "archive/stream_reads.h"
#include "codecs/bit_bucket_stream.h"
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

void TArcTarArchive::AdvanceList(int64_t size) {
  TListCursor& list = *FList;
  SeekWithin(*FStream, static_cast<uint64_t>(list.NextHeader), size);
  list.More = list.Helper.FindNextItem(FStream->Position());
  if (list.Helper.FLoneZeroBlock >= 0)
    NotifyWarning(nullptr, "a lone zero block at offset " + std::to_string(list.Helper.FLoneZeroBlock) +
                               " does not end the archive: reading on");
  if (!list.More && list.Helper.FEndWithoutZeroBlocks && list.ItemsRead > 0)
    NotifyWarning(nullptr, "the archive ends without its end-of-archive blocks (it may have been cut short)");
}

bool TArcTarArchive::ListNextItem(int64_t size) {
  rtl::TStream& stream = *FStream;
  TListCursor& list = *FList;
  // The item before may have been extracted since: its end is known, not the position.
  if (list.Started && list.More) AdvanceList(size);
  list.Started = true;
  bool added = false;
  while (!added && list.More) {
    try {
      auto item = std::make_unique<TArcTarItem>();
      LoadTarItem(*item, stream, &list.Globals);
      ++list.ItemsRead;
      // The parsed fields are what the item needs from here on; its header blocks (a pax
      // or long-name chain is several) would make a large archive's list cost a block or
      // more per member.
      std::vector<TArcTarHeaderRec>().swap(item->FTarHeaderList);
      std::vector<TArcTarBlockType>().swap(item->FTarHeaderTypeList);
      TArcTarItemRec& rec = item->FTarItem;
      if (rec.ItemReadOnly) FArchReadOnly = true;
      const int64_t dataEnd = rec.StreamPosition + (rec.FileHeaderCount + TarDataBlocks(rec.DataSize)) * kTarBlockSize;
      list.NextHeader = dataEnd;
      if (rec.CutShort) {
        list.More = false;
      } else if (rec.BadHeader) {
        // Nothing the header says can be trusted: look for the next real header behind it.
        list.NextHeader = rec.StreamPosition + static_cast<int64_t>(rec.FileHeaderCount) * kTarBlockSize;
        list.Helper.FResync = true;
      } else if (rec.Damage.empty() && size != INT64_MAX &&
                 rec.StreamPosition + rec.FileHeaderCount * kTarBlockSize + rec.DataSize > size) {
        rec.Damage = "the member's data runs past the end of the archive (" +
                     std::to_string(rec.StreamPosition + rec.FileHeaderCount * kTarBlockSize + rec.DataSize - size) +
                     " bytes missing)";
        list.More = false;
      }
      if (rec.Name.empty() && rec.Damage.empty())
        rec.Damage = "a member without a name at offset " + std::to_string(rec.StreamPosition);
      if (!rec.Damage.empty()) {
        // Named for the report only: a damaged member is refused before its name is used.
        if (rec.Name.empty()) rec.Name = "(tar header at offset " + std::to_string(rec.StreamPosition) + ")";
        item->SetFileName(rec.Name);
        item->SetDiskFileName(rec.Name);
      }
      // "./", the folder the archive was made from, is the base folder itself.
      const bool baseFolder = rec.Damage.empty() && rec.Kind == tkFolder && (rec.Name == "." || rec.Name == "./");
      if (!baseFolder) {
        if (rec.Damage.empty()) FArchFormat = std::max(FArchFormat, rec.ArchiveFormat);
        item->FTarItem.ArchiveFormat = FArchFormat;
        item->FTarItem.ItemReadOnly = FArchReadOnly;
        FItemList->Add(std::move(item));
        added = true;
      }
      if (!FListOpen) {
        bool abort = false;
        NotifyArchiveProgress(PercentOf(size, stream.Position()), abort);
        if (abort) {
          FStatus = asInvalid;
          throw EArcUserAbort();
        }
      }
      if (!added && list.More) AdvanceList(size);
    } catch (const EArcUserAbort&) {
      throw;
    } catch (const rtl::Exception&) {
      // Only the stream's own failures get here (a filter's check): nothing behind them
      // can be read.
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

void TArcTarArchive::CheckItemUsable(int index) {
  // A compressed file's own item is no tar member.
  const auto* item = dynamic_cast<const TArcTarItem*>(TArcArchive::Items(index));
  if (item != nullptr && !item->FTarItem.Damage.empty()) throw EArcTarException(item->FTarItem.Damage, kArcTarInvalid);
}

void TArcTarArchive::ExtractItemByIndexToStream(int index, rtl::TStream* stream) {
  CheckItemUsable(index);  // EListError out of range
  if (stream == nullptr) throw EArcBadStream();
  WriteContent(index, *stream, hoWrite);
}

void TArcTarArchive::ExtractItemByIndex(int index, const std::string& useName) {
  TArcTarItem& item = *Items(index);
  CheckItemUsable(index);
  switch (item.FTarItem.Kind) {
    case tkSkipped:
      NotifyWarning(&item, std::string(TarFlagRow(item.FTarItem.LinkFlag).What) + " skipped: not written");
      return;
    case tkSymLink: return ExtractSymbolicLink(index, useName);
    default: break;
  }
  ExtractToFile(item, useName, true, [&](rtl::TStream& file) { WriteContent(index, file, hoSeek); });
}

void TArcTarArchive::TestItemByIndex(int index) {
  CheckItemUsable(index);
  // The data is read (a member cut short fails), a sparse member's map checked, a hard
  // link's target looked for; nothing is written.
  TArcBitBucketStream bucket(32768);
  const int64_t saved = FStream->Position();
  WriteContent(index, bucket, hoSkip);
  if (FStream->Size() != INT64_MAX) FStream->Seek(saved, rtl::soBeginning);
}

TArcArchiveType ProbeTar(rtl::TStream& stream) {
  const int64_t saved = stream.Position();
  TArcArchiveType answer = atUnknown;
  try {
    TArcTarHeaderRec first;
    if (ReadUpTo(stream, first.Bytes, kTarBlockSize) == kTarBlockSize) {
      // An archive without items is only its end-of-archive zero blocks; a first header
      // with the ustar magic is a tar even when it is damaged (its member then fails and
      // says why, rather than the file being called no archive).
      if (LooksLikeTarStart(first) || IsZeroBlock(first) || std::memcmp(first.Bytes + 257, "ustar", 5) == 0)
        answer = atTar;
    }
  } catch (const rtl::EReadError&) {
  }
  stream.Seek(saved, rtl::soBeginning);
  return answer;
}

void CopyTarData(rtl::TStream& in, rtl::TStream& out, int64_t count) {
  constexpr int64_t kChunk = 64 * 1024;
  auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(std::min(std::max<int64_t>(count, 1), kChunk)));
  while (count > 0) {
    const int64_t n = std::min(count, kChunk);
    if (ReadUpTo(in, buffer.get(), n) != n)
      throw EArcTarException("the archive ends inside the member's data", kArcTarInvalid);
    out.WriteBuffer(buffer.get(), n);
    count -= n;
  }
}

}  // namespace qelvo::codecs
