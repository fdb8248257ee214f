#include "codecs/filtered_archive.h"

#include <climits>
#include <cstring>

#include "archive/errors.h"
#include "archive/paths.h"
#include "codecs/bit_bucket_stream.h"
#include "rtl/exceptions.h"
#include "rtl/text.h"

namespace qelvo::codecs {

using namespace archive;

namespace {

// Whether the file starts with magic and, if so, whether its first decoded block looks
// like a tar's.
template <class Create>
TArcArchiveType ProbeFiltered(rtl::TStream& stream, std::string_view magic, TArcArchiveType plain, TArcArchiveType tar,
                              Create&& create) {
  const int64_t saved = stream.Position();
  TArcArchiveType answer = atUnknown;
  try {
    stream.Seek(0, rtl::soBeginning);
    char head[8];
    if (stream.Read(head, static_cast<int64_t>(magic.size())) == static_cast<int64_t>(magic.size()) &&
        std::memcmp(head, magic.data(), magic.size()) == 0) {
      answer = plain;
      stream.Seek(0, rtl::soBeginning);
      std::unique_ptr<TArcDecodeFilter> filter = create(stream);
      TArcTarHeaderRec first;
      int64_t got = 0;
      try {
        while (got < kTarBlockSize) {
          const int64_t n = filter->Read(first.Bytes + got, kTarBlockSize - got);
          if (n <= 0) break;
          got += n;
        }
      } catch (const std::exception&) {
        // Damaged data is reported when the item is extracted or tested.
      }
      if (got == kTarBlockSize && LooksLikeTarStart(first)) answer = tar;
    }
  } catch (const rtl::EReadError&) {
    answer = atUnknown;
  }
  stream.Seek(saved, rtl::soBeginning);
  return answer;
}

}  // namespace

std::string CompressedItemName(const std::string& archiveName, const char* tarExtensions) {
  std::string name = SplitPathParts(archiveName).FileName;
  if (name.empty()) return "unknown";
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  const std::string ext = rtl::UpperCaseAscii(std::string_view(name).substr(dot));
  name.erase(dot);
  std::string_view rest(tarExtensions);
  while (!rest.empty()) {
    const size_t sep = rest.find(';');
    if (rest.substr(0, sep) == ext) {
      name += ".tar";
      break;
    }
    rest.remove_prefix(sep == std::string_view::npos ? rest.size() : sep + 1);
  }
  return name.empty() ? "unknown" : name;
}

void TArcFilteredArchive::Expand(rtl::TStream& dest) {
  FCompressedStream->Seek(0, rtl::soBeginning);
  std::unique_ptr<TArcDecodeFilter> filter = CreateFilter(*FCompressedStream);
  CopyFilter(*filter, dest);
  ReportFilterWarning(*filter);
}

void TArcFilteredArchive::ReportFilterWarning(const TArcDecodeFilter& filter) {
  if (!filter.Warning().empty()) NotifyWarning(nullptr, filter.Warning());
}

void TArcFilteredArchive::LoadItem(TArcArchiveItem& item) {
  item.SetFileName(ItemName(ArchiveName()));
  item.SetDiskFileName(item.FileName());
}

void TArcFilteredArchive::ReadArchive() {
  FListOpen = false;
  FList.reset();
  SetState(gsCompressed);
  FItemList->Clear();
  FWindow = nullptr;
  FTarStream.reset();
  if (FStream->Size() > 0) {
    std::unique_ptr<TArcArchiveItem> item = NewItem();
    LoadItem(*item);
    item->SetAction(aaNone);
    FItemList->Add(std::move(item));
    if (HandlesTar()) {
      FCompressedStream->Seek(0, rtl::soBeginning);
      auto window = std::make_unique<TArcFilterWindow>(CreateFilter(*FCompressedStream));
      FWindow = window.get();
      FTarStream = std::move(window);
      SetState(gsTar);
      FItemList->Clear();
      StartList(FStream->Size());
      FListOpen = true;
      FIsDirty = false;
      return;  // the list is read as it is processed
    }
  }
  bool ignored = false;
  NotifyArchiveProgress(100, ignored);
  FIsDirty = false;
}

bool TArcFilteredArchive::ReadNextItem() {
  if (!FListOpen) return false;
  bool added = false;
  // Past data the filter failed in (reported with the item it was in) nothing can be read.
  if (!FWindow || !FWindow->Failed()) {
    try {
      added = ListNextItem(FStream->Size());
    } catch (...) {
      FListOpen = false;
      FList.reset();
      // The tar reader's one cause would hide the filter's own (a failed check at the end
      // of a gzip member, found while the next header is looked for).
      if (FWindow != nullptr && FWindow->Failed()) FWindow->RethrowFailure();
      throw;
    }
  }
  if (!added) {
    FListOpen = false;
    FinishList();
    if (FWindow != nullptr && !FWindow->Failed()) {
      // The stream goes on past the tar's end (its padding, or everything after a header
      // the list stopped at), and its last checks (a gzip member's tail, a zstd frame's
      // checksum) come at its own end: a list that ended early must not pass for whole.
      FWindow->Seek(INT64_MAX, rtl::soBeginning);
      ReportFilterWarning(FWindow->Filter());
    }
  } else if (FWindow != nullptr) {
    FListPercent = PercentOf(FCompressedStream->Size(), FWindow->SourceConsumed());
  }
  return added;
}

void TArcFilteredArchive::EnsureItemReachable(const TArcTarItem& item) {
  if (FWindow == nullptr || item.FTarItem.StreamPosition >= FWindow->KeptFrom()) return;
  CompleteList();
  std::unique_ptr<TArcVirtualMemoryStream> tar = DecodeWholeTar([this](rtl::TStream& dest) { Expand(dest); });
  FWindow = nullptr;
  FTarStream = std::move(tar);
  FStream = FTarStream.get();
}

void TArcFilteredArchive::ExtractItemByIndexToStream(int index, rtl::TStream* stream) {
  if (FState == gsTar) return TArcTarArchive::ExtractItemByIndexToStream(index, stream);
  if (stream == nullptr) throw EArcBadStream();
  Expand(*stream);
}

void TArcFilteredArchive::ExtractItemByIndex(int index, const std::string& useName) {
  if (FState == gsTar) return TArcTarArchive::ExtractItemByIndex(index, useName);
  ExtractToFile(*TArcArchive::Items(0), useName, ItemHasTime(), [&](rtl::TStream& file) { Expand(file); });
}

void TArcFilteredArchive::TestItemByIndex(int index) {
  // A tar member's data is read too: its check is the filter's.
  if (FState == gsTar) return TArcTarArchive::TestItemByIndex(index);
  const int64_t saved = FCompressedStream->Position();
  TArcBitBucketStream bucket(32768);
  Expand(bucket);
  FCompressedStream->Seek(saved, rtl::soBeginning);
}

TArcArchiveType ProbeXz(rtl::TStream& stream) {
  static constexpr char kMagic[] = {'\xFD', '7', 'z', 'X', 'Z', '\0'};
  return ProbeFiltered(stream, std::string_view(kMagic, sizeof kMagic), atXz, atXzTar,
                       [](rtl::TStream& s) { return CreateXzFilter(s); });
}

TArcArchiveType ProbeZstd(rtl::TStream& stream) {
  return ProbeFiltered(stream, std::string_view("\x28\xB5\x2F\xFD", 4), atZstd, atZstdTar,
                       [](rtl::TStream& s) { return CreateZstdFilter(s); });
}

}  // namespace qelvo::codecs
