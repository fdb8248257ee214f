// Arbitrary bytes as one WinZip AES item, decrypted with the known password "fuzz" and
// decoded by its real method, to a stream and as a test. The input is
//   byte 0      bits 0-1: strength (0 counts as 3), bit 2: AE-1 (else AE-2),
//               bit 3: data descriptor flag
//   byte 1      the real method, an index into the methods a table decodes
//   bytes 2-4   uncompressed size (24 bits), bytes 5-8 the CRC-32
//   the rest    the stored bytes: salt, verifier, encrypted data, authentication code
// wrapped into a ZIP archive here. The committed seeds are real 7-Zip items, so the
// verifier passes and the decoders run behind the decryption; mutations then reach the
// authentication code and the decoders' errors. An item may fail only with the runtime's
// exception family.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/zip_archive.h"
#include "fuzz/zip_items.h"
#include "rtl/byte_order.h"
#include "rtl/exceptions.h"
#include "rtl/stream.h"

using namespace qelvo;
using namespace qelvo::archive;

namespace {

constexpr uint16_t kMethods[] = {0, 8, 9, 12, 14, 98, 97, 1, 6, 99};

std::string Header(uint32_t signature, bool central, uint16_t flags, uint32_t crc, uint32_t compressed,
                   uint32_t uncompressed, const std::string& extra) {
  std::string h;
  rtl::AppendLe32(h, signature);
  if (central) rtl::AppendLe16(h, 0x0333);
  rtl::AppendLe16(h, 51);
  rtl::AppendLe16(h, flags);
  rtl::AppendLe16(h, 99);
  rtl::AppendLe16(h, 0x6000);
  rtl::AppendLe16(h, 0x5A21);
  rtl::AppendLe32(h, crc);
  rtl::AppendLe32(h, compressed);
  rtl::AppendLe32(h, uncompressed);
  rtl::AppendLe16(h, 1);
  rtl::AppendLe16(h, static_cast<uint16_t>(extra.size()));
  if (central) {
    rtl::AppendLe16(h, 0);   // comment
    rtl::AppendLe16(h, 0);   // disk
    rtl::AppendLe16(h, 0);   // internal attributes
    rtl::AppendLe32(h, 0);   // external attributes
    rtl::AppendLe32(h, 0);   // offset of the local header
  }
  return h + "f" + extra;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9 || size > (1 << 20)) return 0;
  const uint8_t choice = data[0];
  const uint8_t strength = (choice & 3) == 0 ? 3 : choice & 3;
  const uint16_t version = (choice & 4) != 0 ? 1 : 2;
  const uint16_t flags = (choice & 8) != 0 ? 0x0009 : 0x0001;
  const uint16_t method = kMethods[data[1] % (sizeof kMethods / sizeof kMethods[0])];
  const uint32_t uncompressed = data[2] | data[3] << 8 | data[4] << 16;
  const uint32_t crc = rtl::GetLe32(data + 5);
  const std::string stored(reinterpret_cast<const char*>(data + 9), size - 9);

  std::string field;
  rtl::AppendLe16(field, version);
  field += "AE";
  field += static_cast<char>(strength);
  rtl::AppendLe16(field, method);
  std::string extra;
  rtl::AppendLe16(extra, 0x9901);
  rtl::AppendLe16(extra, static_cast<uint16_t>(field.size()));
  extra += field;

  const auto compressed = static_cast<uint32_t>(stored.size());
  std::string zip = Header(0x04034B50, false, flags, crc, compressed, uncompressed, extra) + stored;
  const auto directory = static_cast<uint32_t>(zip.size());
  zip += Header(0x02014B50, true, flags, crc, compressed, uncompressed, extra);
  const auto directorySize = static_cast<uint32_t>(zip.size() - directory);
  rtl::AppendLe32(zip, 0x06054B50);
  rtl::AppendLe32(zip, 0);
  rtl::AppendLe16(zip, 1);
  rtl::AppendLe16(zip, 1);
  rtl::AppendLe32(zip, directorySize);
  rtl::AppendLe32(zip, directory);
  rtl::AppendLe16(zip, 0);

  rtl::TMemoryStream stream;
  stream.WriteBuffer(zip.data(), static_cast<int64_t>(zip.size()));
  stream.SetPosition(0);
  TArcZipArchive archive(&stream, "fuzz.zip");
  try {
    archive.Load();
  } catch (const rtl::Exception&) {
    return 0;
  }
  fuzz::ExtractEveryZipItem(archive);
  return 0;
}
