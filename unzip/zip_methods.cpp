#include "unzip/zip_methods.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>

#include "archive/errors.h"
#include "codecs/bzip2_stream.h"
#include "codecs/decode_filter.h"
#include "codecs/inflate.h"
#include "codecs/legacy_helper.h"
#include "codecs/lzma_decoder.h"
#include "codecs/ppmd_decoder.h"
#include "codecs/wavpack_decoder.h"
#include "unzip/sliding_window_stream.h"

namespace qelvo::unzip {

using namespace archive;

namespace {

// Stored bytes are copied through a fixed buffer: exactly the declared size, or
// EReadError.
void DecodeStored(const TArcZipMethodJob& job) {
  constexpr int64_t kChunk = 64 * 1024;
  auto buffer = std::make_unique<uint8_t[]>(kChunk);
  for (int64_t size = job.Item.UncompressedSize(); size > 0;) {
    const int64_t n = std::min(size, kChunk);
    job.In.ReadBuffer(buffer.get(), n);
    job.Out.WriteBuffer(buffer.get(), n);
    size -= n;
  }
}

void DecodeDeflate(const TArcZipMethodJob& job) {
  codecs::TArcDeflateHelper helper;
  if (job.Method == 9) helper.Options |= codecs::ofDeflate64;
  helper.StreamSize = job.Item.CompressedSize();
  codecs::Inflate(&job.In, &job.Out, &helper);
}

// Shrink writes straight to the output; reduce and implode copy from earlier output, so
// they write through a sliding window that keeps the recent bytes readable.
void DecodeLegacy(const TArcZipMethodJob& job) {
  codecs::TArcUnzipHelper helper(&job.In, &job.Out);
  helper.DictionarySize = job.Item.DictionarySize();
  helper.UnCompressedSize = job.Item.UncompressedSize();
  helper.CompressionMethod = static_cast<uint8_t>(job.Method);
  helper.ShannonFanoTreeCount = static_cast<uint8_t>(job.Item.ShannonFanoTreeCount());
  if (job.Method == 1) {
    helper.Execute();
    return;
  }
  TArcSlidingWindowStream window(&job.Out);
  helper.SetOutWriter(&window);
  helper.Execute();
  window.Flush();
}

void DecodeBzip2(const TArcZipMethodJob& job) {
  try {
    codecs::DecompressBzip2Item(job.In, job.Item.UncompressedSize(), job.Out);
  } catch (const codecs::EBZDataError&) {
    throw EArcZipBadCRC();
  }
}
void DecodeLzma(const TArcZipMethodJob& job) {
  codecs::DecompressLzmaItem(job.In, job.Item.UncompressedSize(), job.Out);
}
// 93 and 95 hold a whole zstd frame or xz stream: the filters of the compressed file
// types, which check the format's own checksum besides the item's CRC-32.
void DecodeZstd(const TArcZipMethodJob& job) { codecs::CopyFilter(*codecs::CreateZstdFilter(job.In), job.Out); }
void DecodeXz(const TArcZipMethodJob& job) { codecs::CopyFilter(*codecs::CreateXzFilter(job.In), job.Out); }
void DecodeWavPack(const TArcZipMethodJob& job) { codecs::DecompressWavPackItem(job.In, job.Out); }
void DecodePPMd(const TArcZipMethodJob& job) { codecs::DecompressPPMdItem(job.In, job.Out); }

// Sorted by number.
// clang-format off
constexpr TArcZipMethod kMethods[] = {
    {0, "Stored", DecodeStored},
    {1, "Shrunk", DecodeLegacy},
    {2, "Reduced1", DecodeLegacy},
    {3, "Reduced2", DecodeLegacy},
    {4, "Reduced3", DecodeLegacy},
    {5, "Reduced4", DecodeLegacy},
    {6, "Imploded", DecodeLegacy},
    {7, "Tokenized", nullptr},
    {8, "Deflated", DecodeDeflate},
    {9, "Deflate64", DecodeDeflate},
    {10, "PKImplode", nullptr},
    {12, "BZip2", DecodeBzip2},
    {14, "LZMA", DecodeLzma},
    {18, "IBMTerse", nullptr},
    {19, "LZ77", nullptr},
    {93, "Zstd", DecodeZstd},
    {95, "XZ", DecodeXz},
    {96, "JPEG", nullptr},
    {97, "WavPack", DecodeWavPack},
    {98, "PPMd", DecodePPMd},
    {99, "AES", nullptr},  // WinZip AES: the item decodes by the real method of its 0x9901 field
};
// clang-format on

}  // namespace

const TArcZipMethod* FindZipMethod(uint16_t method) {
  const auto* end = std::end(kMethods);
  const auto* it = std::lower_bound(std::begin(kMethods), end, method,
                                    [](const TArcZipMethod& row, uint16_t n) { return row.Number < n; });
  return it != end && it->Number == method ? it : nullptr;
}

std::string ZipMethodName(uint16_t method) {
  if (const TArcZipMethod* row = FindZipMethod(method)) return row->Name;
  char unknown[16];
  std::snprintf(unknown, sizeof unknown, "Unk:%03u", static_cast<unsigned>(method));
  return unknown;
}

void DecodeZipMethod(const TArcZipMethodJob& job) {
  const TArcZipMethod* row = FindZipMethod(job.Method);
  if (row == nullptr || !row->Supported()) throw EArcZipInvalidMethod();
  row->Decode(job);
}

std::string UnsupportedMethodText(uint16_t method) {
  std::string text = "unsupported compression method " + std::to_string(method);
  const TArcZipMethod* row = FindZipMethod(method);
  if (row == nullptr) return text;
  std::string name = row->Name;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return text + " (" + name + ")";
}

}  // namespace qelvo::unzip
