#include "codecs/bzip2_archive.h"

#include <cstring>

#include "archive/errors.h"
#include "archive/stream_reads.h"
#include "codecs/bzip2_stream.h"
#include "rtl/exceptions.h"

namespace qelvo::codecs {

using namespace archive;

std::string Bzip2ItemName(const std::string& archiveName) { return CompressedItemName(archiveName, ".TBZ;.TBZ2"); }

std::string TArcBzip2Archive::ItemName(const std::string& archiveName) const { return Bzip2ItemName(archiveName); }

TArcArchiveType ProbeBzip2(rtl::TStream& stream) {
  // The stream signature and the first block's magic (or the end-of-stream magic of an
  // empty stream), as bzip2 itself recognises its files, whatever their length.
  static constexpr char kBlockMagic[] = "1AY&SY";
  static constexpr char kEndMagic[] = "\x17\x72\x45\x38\x50\x90";
  const int64_t saved = stream.Position();
  TArcArchiveType answer = atUnknown;
  try {
    stream.Seek(0, rtl::soBeginning);
    char magic[10];
    if (ReadUpTo(stream, magic, 10) == 10 && std::memcmp(magic, "BZh", 3) == 0 && magic[3] >= '1' && magic[3] <= '9' &&
        (std::memcmp(magic + 4, kBlockMagic, 6) == 0 || std::memcmp(magic + 4, kEndMagic, 6) == 0)) {
      answer = atBzip2;
      // A tar only when the content starts with a real tar header.
      stream.Seek(0, rtl::soBeginning);
      std::unique_ptr<TArcDecodeFilter> filter = CreateBzip2Filter(stream);
      TArcTarHeaderRec first;
      try {
        if (ReadUpTo(*filter, first.Bytes, kTarBlockSize) == kTarBlockSize && LooksLikeTarStart(first))
          answer = atBzippedTar;
      } catch (const std::exception&) {
        // Damaged data is reported when the item is extracted or tested.
      }
    }
  } catch (const rtl::EReadError&) {
    answer = atUnknown;
  }
  stream.Seek(saved, rtl::soBeginning);
  return answer;
}

}  // namespace qelvo::codecs
