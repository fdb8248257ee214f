#include "codecs/gzip_archive.h"

#include "archive/errors.h"
#include "codecs/inflate.h"
#include "rtl/byte_order.h"
#include "rtl/exceptions.h"

namespace qelvo::codecs {

using namespace archive;

void TArcGzipArchive::LoadItem(TArcArchiveItem& item) {
  auto& gzipItem = static_cast<TArcGzipItem&>(item);
  rtl::TStream& stream = *FCompressedStream;
  stream.Seek(0, rtl::soBeginning);
  if (!LoadGzHeader(gzipItem, stream)) throw EArcGzipInvalid();
  // Without a stored name the item is the file's own name without its extension, as
  // gzip -d and bsdtar name it.
  if ((gzipItem.FGZHeader.Flags & 0x08) == 0) {
    gzipItem.SetFileName(ItemName(ArchiveName()));
    gzipItem.SetDiskFileName(gzipItem.FileName());
  }
  // The size and CRC a listing shows: the tail of the last member.
  const int64_t size = stream.Size();
  if (size >= 18) {
    stream.Seek(size - 8, rtl::soBeginning);
    uint8_t tail[8];
    stream.ReadBuffer(tail, 8);
    gzipItem.SetCRC32(rtl::GetLe32(tail));
    gzipItem.SetUncompressedSize(rtl::GetLe32(tail + 4));
  }
}

TArcArchiveType ProbeGzip(rtl::TStream& stream) {
  const int64_t saved = stream.Position();
  TArcArchiveType answer = atUnknown;
  try {
    stream.Seek(0, rtl::soBeginning);
    TArcGzipItem item;
    if (LoadGzHeader(item, stream)) {
      answer = atGzip;
      rtl::TMemoryStream first;
      TArcDeflateHelper helper;
      helper.PartialSize = kTarBlockSize;
      try {
        Inflate(&stream, &first, &helper);
      } catch (const EArcInflateError&) {
        // Damaged data is reported when the item is extracted or tested.
      }
      if (first.Size() >= kTarBlockSize) {
        TArcTarHeaderRec block;
        first.Seek(0, rtl::soBeginning);
        first.ReadBuffer(block.Bytes, kTarBlockSize);
        if (LooksLikeTarStart(block)) answer = atGzippedTar;
      }
    }
  } catch (const rtl::EReadError&) {
    answer = atUnknown;
  }
  stream.Seek(saved, rtl::soBeginning);
  return answer;
}

}  // namespace qelvo::codecs
