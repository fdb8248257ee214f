// Arbitrary bytes through the decompression filters. The first byte picks the filter
// (xz, zstd, bzip2, gzip), the rest is the source. Reading may only end in an archive error
// (damaged data, failed check), gzip's inflate error, the stream read error of data cut short or, for a
// dictionary above the limit, an archive error too; a filter never produces more than
// a bounded amount from a bounded input here (the output is cut at 64 MiB).
#include <cstdint>
#include <memory>
#include <new>

#include "archive/errors.h"
#include "codecs/decode_filter.h"
#include "codecs/deflate_base.h"
#include "fuzz/counting_sink.h"
#include "rtl/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 1 || aSize > 1 << 18) return 0;
  qelvo::rtl::TMemoryStream in;
  qelvo::fuzz::LoadInput(in, aData + 1, aSize - 1);
  constexpr uint64_t kLimit = uint64_t{64} << 20;
  std::unique_ptr<qelvo::codecs::TArcDecodeFilter> filter;
  switch (aData[0] % 4) {
    case 0: filter = qelvo::codecs::CreateXzFilter(in, kLimit); break;
    case 1: filter = qelvo::codecs::CreateZstdFilter(in, kLimit); break;
    case 2: filter = qelvo::codecs::CreateBzip2Filter(in); break;
    default: filter = qelvo::codecs::CreateGzipFilter(in); break;
  }
  qelvo::fuzz::TCountingSink out;
  uint8_t piece[4096];
  try {
    while (out.Count < kLimit) {
      const int64_t n = filter->Read(piece, sizeof piece);
      if (n <= 0) break;
      out.Write(piece, n);
    }
    // Reading on after the end gives nothing.
    if (filter->Read(piece, 1) != 0 && out.Count < kLimit) __builtin_trap();
  } catch (const qelvo::archive::EArcException&) {
  } catch (const qelvo::rtl::EReadError&) {
  } catch (const qelvo::codecs::EArcInflateError&) {
  }
  return 0;
}
