#include "codecs/bzip2_archive.h"

#include <cstring>

#include "archive/errors.h"
#include "codecs/bzip2_stream.h"
#include "rtl/exceptions.h"

namespace qelvo::codecs {

using namespace archive;

std::string Bzip2ItemName(const std::string& archiveName) { return CompressedItemName(archiveName, ".TBZ;.TBZ2"); }

std::string TArcBzip2Archive::ItemName(const std::string& archiveName) const { return Bzip2ItemName(archiveName); }

TArcArchiveType ProbeBzip2(rtl::TStream& stream) {
  const int64_t saved = stream.Position();
  TArcArchiveType answer = atUnknown;
  try {
    stream.Seek(0, rtl::soBeginning);
    char magic[10];
    stream.ReadBuffer(magic, 10);
    if (std::memcmp(magic, "BZh", 3) == 0 && magic[3] >= '1' && magic[3] <= '9' &&
        std::memcmp(magic + 4, "1AY&SY", 6) == 0) {
      stream.Seek(0, rtl::soBeginning);
      TBZDecompressionStream decoder(&stream);
      TArcTarHeaderRec first[2];
      decoder.ReadBuffer(first, 1024);
      answer = LooksLikeTarStart(first[0]) ? atBzippedTar : atBzip2;
    }
  } catch (const rtl::EReadError&) {
    answer = atUnknown;
  } catch (const EBZip2Error&) {
    answer = atUnknown;
  }
  stream.Seek(saved, rtl::soBeginning);
  return answer;
}

}  // namespace qelvo::codecs
