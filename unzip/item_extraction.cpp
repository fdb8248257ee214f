#include "unzip/item_extraction.h"

#include <algorithm>
#include <memory>

#include "archive/errors.h"
#include "archive/links.h"
#include "archive/paths.h"
#include "archive/verified_file.h"
#include "codecs/winzip_aes.h"
#include "codecs/zip_decrypt.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/os_error.h"
#include "rtl/byte_order.h"
#include "rtl/file_path.h"
#include "unzip/bit_bucket_stream.h"
#include "unzip/item_streams.h"
#include "unzip/zip_methods.h"

namespace qelvo::unzip {

using namespace archive;

namespace {

// The item helpers are only ever installed on ZIP archives.
TArcZipArchive& ZipArchiveOf(TArcArchive* sender) {
  auto* zip = dynamic_cast<TArcZipArchive*>(sender);
  if (zip == nullptr) throw EArcZipNoExtraction();
  return *zip;
}

TArcZipItem& ZipItemOf(TArcArchiveItem* item) {
  auto* zip = dynamic_cast<TArcZipItem*>(item);
  if (zip == nullptr) throw EArcZipNoExtraction();
  return *zip;
}

void CheckVersionNeeded(const TArcZipItem& item) {
  if ((item.VersionNeededToExtract() & 0xFF) >= 64) throw EArcZipVersion();
}

// On a split or spanned set the item's part is opened and the offset counts within it.
rtl::TStream& PositionAtLocalHeader(TArcZipArchive& archive, const TArcZipItem& item) {
  archive.SeekItemLocalHeader(item);
  return *archive.Stream();
}

void SetFileModTime(const std::string& fileName, rtl::TDateTime localTime) {
  platform::FileSetDate(fileName, localTime);  // a failure leaves the current time
}

void ApplyFileAttributes(const std::string& fileName, uint32_t attributes, bool isFolder) {
  // A read-only folder still takes new files where the archive came from; here it
  // would not, and later items could not be written into it.
  if (isFolder) attributes &= ~uint32_t{platform::faReadOnly};
  platform::FileSetAttr(fileName, attributes);  // a failure leaves the attributes as they are
}

// Decodes through the verified writer: the file is moved into place only after the
// CRC-32 matched, so that a failed or interrupted item never leaves a truncated file
// under its name and an older copy stays until the new one is verified.
void WriteItemFile(TArcZipArchive& archive, TArcZipItem& item, rtl::TStream& in, const std::string& useName) {
  try {
    WriteVerifiedFile(useName, [&](rtl::TStream& file) {
      if (!DecodeItemData(archive, item, in, file)) throw EArcZipBadCRC();
    });
  } catch (const EArcUserAbort&) {
    archive.SetStatus(asInvalid);
    throw;
  }
}

// The local header names the item as the central one does: the same bytes, or the
// same name once separators are unified.
bool LocalNameMatches(const rtl::ByteString& local, const rtl::ByteString& central) {
  if (local == central) return true;
  if (local.size() != central.size()) return false;
  for (size_t k = 0; k < local.size(); ++k) {
    const char a = local[k] == '\\' ? '/' : local[k];
    const char b = central[k] == '\\' ? '/' : central[k];
    if (a != b) return false;
  }
  return true;
}

// The sizes of the local header: from its zip64 sub-field when it has one.
bool LocalSizesMatch(TArcZipLocalFileHeader& local, const TArcZipItem& item) {
  std::string_view zip64;
  if (local.FExtraField.Get(kZip64ExtraFieldID, zip64)) {
    if (zip64.size() < 16) return false;
    const auto* fields = reinterpret_cast<const uint8_t*>(zip64.data());
    const uint64_t uncompressed = rtl::GetLe64(fields);
    const uint64_t compressed = rtl::GetLe64(fields + 8);
    return uncompressed == static_cast<uint64_t>(item.UncompressedSize()) &&
           compressed == static_cast<uint64_t>(item.CompressedSize());
  }
  return item.UncompressedSize() <= 0xFFFFFFFFll && item.CompressedSize() <= 0xFFFFFFFFll &&
         local.FUncompressedSize == static_cast<uint64_t>(item.UncompressedSize()) &&
         local.FCompressedSize == static_cast<uint64_t>(item.CompressedSize());
}

}  // namespace

void RequestPassword(TArcZipArchive& archive, bool& abort) {
  abort = false;
  rtl::ByteString newPassword = archive.Password();
  if (!archive.OnNeedPassword) return;
  archive.OnNeedPassword(&archive, newPassword);
  if (newPassword.empty())
    abort = true;
  else
    archive.SetPassword(newPassword);
}

void EnsurePassword(TArcZipArchive& archive, int& tries, bool& abort) {
  if (!archive.Password().empty()) return;
  RequestPassword(archive, abort);
  ++tries;
  if (archive.Password().empty()) throw EArcZipInvalidPassword();
}

std::unique_ptr<rtl::TStream> WrapDecryption(TArcZipArchive& archive, TArcZipItem& item,
                                             std::unique_ptr<rtl::TStream> data, uint32_t checkValue) {
  codecs::TWinZipAesField aes;
  const bool isAes = codecs::WinZipAesFieldOf(item, aes);
  if (!isAes && !item.IsEncrypted()) return data;
  int tries = 0;
  bool abort = false;
  EnsurePassword(archive, tries, abort);
  // A stream that passes its password check takes the stored bytes over; one that fails
  // is freed, having put them back for the next password.
  auto attempt = [&data](auto decrypt) -> std::unique_ptr<rtl::TStream> {
    if (!decrypt->IsValid()) return nullptr;
    decrypt->TakeOwnership(std::move(data));
    return decrypt;
  };
  for (;;) {
    if (abort) throw EArcUserAbort();
    std::unique_ptr<rtl::TStream> decrypt =
        isAes ? attempt(std::make_unique<codecs::TArcAesDecryptStream>(data.get(), item.CompressedSize(), aes,
                                                                       archive.Password()))
              : attempt(std::make_unique<codecs::TArcDfDecryptStream>(data.get(), checkValue, archive.Password()));
    if (decrypt) return decrypt;
    if (++tries > archive.PasswordRetries()) throw EArcZipInvalidPassword();
    RequestPassword(archive, abort);
  }
}

std::unique_ptr<rtl::TStream> OpenItemDataStream(TArcZipArchive& archive, TArcZipItem& item) {
  CheckVersionNeeded(item);
  rtl::TStream& stream = PositionAtLocalHeader(archive, item);
  uint32_t checkValue;
  {
    TArcZipLocalFileHeader local;
    local.LoadFromStream(stream);
    if (!LocalNameMatches(local.FFileName, item.RawFileName())) throw EArcZipInvalidLFH();
    checkValue = (local.FGeneralPurposeBitFlag & kZipFlagDataDescriptor) != 0
                     ? uint32_t{local.FLastModFileTime} << 16
                     : item.CRC32();
  }
  return WrapDecryption(archive, item, std::make_unique<TArcUnzipSubsetStream>(&stream, item.CompressedSize()),
                        checkValue);
}

namespace {

// The decoder of the item's method (the real one of an AES item) from the plain stored
// bytes; false when the CRC-32 differs and checkCrc is set.
bool DecodeMethodData(TArcZipArchive& archive, TArcZipItem& item, rtl::TStream& inStream, rtl::TStream& outStream,
                      bool checkCrc) {
  // An empty item with no data to decode; one whose stored bytes say otherwise is
  // decoded, so that a size of 0 cannot hide them.
  const int64_t header = item.IsEncrypted() ? 12 : 0;
  if (item.UncompressedSize() == 0 && item.CompressedSize() <= header) return true;
  TArcUnzipOutputStream out(&outStream);
  out.UncompressedSize = item.UncompressedSize();
  out.Limit = item.UncompressedSize();
  out.OnProgress = archive.OnProgress;
  DecodeZipMethod({item, codecs::ZipDataMethodOf(item), inStream, out});
  if (checkCrc && out.CRC32() != item.CRC32()) return false;
  if (out.BytesWritten() != item.UncompressedSize()) throw EArcZipCorruptedData("less data than the declared size");
  return true;
}

// An AES item is accepted only once its authentication code matched, which is also the
// only check of an AE-2 item (it stores no CRC). Data errors of the decoder are
// preceded by the code: damaged data is reported as such, not as what it made the
// decoder see. An abort or a write failure does not read the rest of the item first.
bool DecodeAesItemData(TArcZipArchive& archive, TArcZipItem& item, codecs::TArcAesDecryptStream& inStream,
                       rtl::TStream& outStream) {
  bool crcMatches = true;
  try {
    if (item.UncompressedSize() != 0 || inStream.Size() != 0)
      crcMatches = DecodeMethodData(archive, item, inStream, outStream, inStream.Field().ChecksCrc());
  } catch (const EArcUserAbort&) {
    throw;
  } catch (const EArcAbortProgress&) {
    throw;
  } catch (const rtl::EWriteError&) {
    throw;
  } catch (const rtl::EInOutError&) {
    throw;
  } catch (...) {
    inStream.Authenticate();
    throw;
  }
  inStream.Authenticate();
  return crcMatches;
}

}  // namespace

bool DecodeItemData(TArcZipArchive& archive, TArcZipItem& item, rtl::TStream& inStream, rtl::TStream& outStream) {
  if (auto* aes = dynamic_cast<codecs::TArcAesDecryptStream*>(&inStream))
    return DecodeAesItemData(archive, item, *aes, outStream);
  return DecodeMethodData(archive, item, inStream, outStream, true);
}

void DecompressItemData(TArcZipArchive& archive, TArcZipItem& item, rtl::TStream& inStream, rtl::TStream& outStream) {
  if (DecodeItemData(archive, item, inStream, outStream)) return;
  if (!archive.OnProcessItemFailure && !archive.OnItemFailureReport) throw EArcZipBadCRC();
  archive.ReportItemFailure(&item, ptExtract, EArcZipBadCRC());
}

namespace {

// A ZIP item whose Unix mode marks a symbolic link: its data is the link's target.
bool IsLinkItem(TArcZipItem& item) {
  return !item.IsDirectory() && item.HostSystem() == kZipHostUnix &&
         ((item.ExternalFileAttributes() >> 16) & 0xF000) == 0xA000;
}

void DecodeVerified(TArcZipArchive& archive, TArcZipItem& item, rtl::TStream& out) {
  std::unique_ptr<rtl::TStream> in = OpenItemDataStream(archive, item);
  if (!DecodeItemData(archive, item, *in, out)) throw EArcZipBadCRC();
}

// Made only inside the base folder (archive/links.h); where no link can be made, the
// item the link names is written in its place when the archive holds it.
void WriteLinkItem(TArcZipArchive& archive, TArcZipItem& item, const std::string& useName) {
  constexpr int64_t kMaxTarget = 4096;
  if (item.UncompressedSize() > kMaxTarget) throw EArcZipCorruptedData("a link target longer than 4096 bytes");
  rtl::TMemoryStream data;
  DecodeVerified(archive, item, data);
  const std::string target(reinterpret_cast<const char*>(data.Memory()), static_cast<size_t>(data.Size()));
  WriteSymbolicLink(archive.BaseDirectory(), useName, target, [&](const std::string& resolved, rtl::TStream& file) {
    std::string name = resolved;
    std::replace(name.begin(), name.end(), '\\', '/');
    const int index = archive.FindFile(name);
    auto* other = index >= 0 ? dynamic_cast<TArcZipItem*>(archive.Items(index)) : nullptr;
    if (other == nullptr || other->IsDirectory() || IsLinkItem(*other))
      throw rtl::EInOutError(
          "no link can be made here and the archive holds no file \"" + name + "\" to copy in its place", 0);
    DecodeVerified(archive, *other, file);
  });
}

}  // namespace

void UnzipItemToFile(TArcArchive* sender, TArcArchiveItem* anItem, const std::string& useName) {
  TArcZipArchive& archive = ZipArchiveOf(sender);
  TArcZipItem& item = ZipItemOf(anItem);
  // A link's time and attributes would be set on what it leads to: it keeps its own.
  if (IsLinkItem(item)) return WriteLinkItem(archive, item, useName);
  if (item.IsDirectory()) {
    CreateDirectoryPath(useName);
  } else {
    std::unique_ptr<rtl::TStream> in = OpenItemDataStream(archive, item);
    WriteItemFile(archive, item, *in, useName);
  }
  SetFileModTime(useName, item.LastModTimeAsDateTime());
  ApplyFileAttributes(useName, item.NativeFileAttributes(), item.IsDirectory());
}

void UnzipItemToStream(TArcArchive* sender, TArcArchiveItem* anItem, rtl::TStream* outStream) {
  TArcZipArchive& archive = ZipArchiveOf(sender);
  TArcZipItem& item = ZipItemOf(anItem);
  if (outStream == nullptr) throw EArcBadStream();
  std::unique_ptr<rtl::TStream> in = OpenItemDataStream(archive, item);
  DecompressItemData(archive, item, *in, *outStream);
}

void TestZipItem(TArcArchive* sender, TArcArchiveItem* anItem) {
  TArcZipArchive& archive = ZipArchiveOf(sender);
  TArcZipItem& item = ZipItemOf(anItem);
  CheckVersionNeeded(item);
  rtl::TStream& stream = PositionAtLocalHeader(archive, item);
  TArcZipLocalFileHeader local;
  local.LoadFromStream(stream);
  archive.SeekItemLocalHeader(item);
  const TArcZipDirectoryFileHeader& central = item.ItemInfo();
  const bool same = local.FVersionNeededToExtract == central.FVersionNeededToExtract &&
                    local.FGeneralPurposeBitFlag == central.FGeneralPurposeBitFlag &&
                    local.FLastModFileTime == central.FLastModFileTime &&
                    local.FLastModFileDate == central.FLastModFileDate && local.FCRC32 == central.FCRC32 &&
                    LocalSizesMatch(local, item) && local.FFileName == central.FFileName;
  if (!same) throw EArcZipInvalidLFH();
  TArcBitBucketStream bucket(32768);
  UnzipItemToStream(sender, anItem, &bucket);
}

}  // namespace qelvo::unzip
