#include "unzip/item_extraction.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "archive/dos_time.h"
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
#include "unzip/item_pool.h"
#include "unzip/item_streams.h"
#include "unzip/zip_methods.h"

namespace qelvo::unzip {

using namespace archive;

namespace {

constexpr uint16_t kStrongEncryptionHeaderID = 0x0017;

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

TArcItemPool* PoolOf(TArcZipArchive& archive) { return dynamic_cast<TArcItemPool*>(archive.ItemLookahead()); }

bool SameNameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    const char x = a[k] == '\\' ? '/' : a[k];
    const char y = b[k] == '\\' ? '/' : b[k];
    if (x != y) return false;
  }
  return true;
}

// The local header names the item as the central one does: the same bytes once
// separators are unified, or the same text once each is decoded by the name rules (one
// header may carry the UTF-8 flag or a Unicode path field where the other holds
// code-page bytes). A name that really differs is a forged one.
bool LocalNameMatches(const TArcZipLocalFileHeader& local, const TArcZipItem& item, const TArcCodePages& pages) {
  if (SameNameBytes(local.FFileName, item.RawFileName())) return true;
  TArcZipDirectoryFileHeader asCentral;
  asCentral.FVersionMadeBy = item.VersionMadeBy();
  asCentral.FGeneralPurposeBitFlag = local.FGeneralPurposeBitFlag;
  asCentral.FFileName = local.FFileName;
  asCentral.FExtraField.Assign(local.FExtraField);
  return SameNameBytes(DecodeZipName(asCentral, pages), item.FileName());
}

bool DefersToDescriptor(const TArcZipLocalFileHeader& local) {
  return (local.FGeneralPurposeBitFlag & kZipFlagDataDescriptor) != 0;
}

// Some streaming writers leave the time to the central directory as well.
bool LocalStampMatches(const TArcZipLocalFileHeader& local, const TArcZipDirectoryFileHeader& central) {
  if (local.FLastModFileTime == central.FLastModFileTime && local.FLastModFileDate == central.FLastModFileDate)
    return true;
  return DefersToDescriptor(local) && local.FLastModFileTime == 0 && local.FLastModFileDate == 0;
}

// A header with bit 3 may leave its CRC as 0: the data descriptor carries it.
bool LocalCrcMatches(const TArcZipLocalFileHeader& local, const TArcZipItem& item) {
  return local.FCRC32 == item.CRC32() || (DefersToDescriptor(local) && local.FCRC32 == 0);
}

// The sizes the local header carries: its 32-bit fields, and its zip64 sub-field (both
// sizes, uncompressed first; a writer that stores only the escaped one is read too).
// Under bit 3 a size may be 0, left to the data descriptor.
bool LocalSizesMatch(const TArcZipLocalFileHeader& local, const TArcZipItem& item) {
  std::optional<uint64_t> zip64Uncompressed, zip64Compressed;
  std::string_view zip64;
  if (const_cast<TArcExtraField&>(local.FExtraField).Get(kZip64ExtraFieldID, zip64)) {
    const auto* p = reinterpret_cast<const uint8_t*>(zip64.data());
    if (zip64.size() >= 16) {
      zip64Uncompressed = rtl::GetLe64(p);
      zip64Compressed = rtl::GetLe64(p + 8);
    } else if (zip64.size() >= 8) {
      (local.FUncompressedSize == 0xFFFFFFFF ? zip64Uncompressed : zip64Compressed) = rtl::GetLe64(p);
    }
  }
  const auto matches = [&](uint32_t field, const std::optional<uint64_t>& wide, int64_t central) {
    const auto want = static_cast<uint64_t>(central);
    if (field == want || (wide && *wide == want)) return true;
    return DefersToDescriptor(local) && (field == 0 || (field == 0xFFFFFFFF && wide && *wide == 0));
  };
  return matches(local.FUncompressedSize, zip64Uncompressed, item.UncompressedSize()) &&
         matches(local.FCompressedSize, zip64Compressed, item.CompressedSize());
}

// The data descriptor after the item's data, with or without its signature, with 4- or
// 8-byte sizes (writers differ on when they use which): one reading must give the
// central CRC and sizes. The stream stands at the first data byte.
bool DataDescriptorMatches(rtl::TStream& stream, const TArcZipItem& item) {
  const int64_t at = stream.Position();
  int64_t after = 0;
  if (item.CompressedSize() < 0 || __builtin_add_overflow(at, item.CompressedSize(), &after)) return false;
  stream.Seek(after, rtl::soBeginning);
  uint8_t b[24];
  int64_t got = 0;
  while (got < int64_t{sizeof b}) {
    const int64_t n = stream.Read(b + got, int64_t{sizeof b} - got);
    if (n <= 0) break;
    got += n;
  }
  const auto fits = [&](int64_t start, int width) {
    if (start + 4 + 2 * width > got) return false;
    const uint8_t* p = b + start;
    const uint64_t compressed = width == 4 ? rtl::GetLe32(p + 4) : rtl::GetLe64(p + 4);
    const uint64_t uncompressed = width == 4 ? rtl::GetLe32(p + 4 + width) : rtl::GetLe64(p + 4 + width);
    return rtl::GetLe32(p) == item.CRC32() && compressed == static_cast<uint64_t>(item.CompressedSize()) &&
           uncompressed == static_cast<uint64_t>(item.UncompressedSize());
  };
  const bool signature = got >= 4 && rtl::GetLe32(b) == kZipDataDescriptorSignature;
  for (int width : {4, 8}) {
    if (signature && fits(4, width)) return true;
    if (fits(0, width)) return true;
  }
  return false;
}

}  // namespace

// What no password or decoder of ours can read: a newer version, PKWARE's strong
// encryption (which would otherwise be taken for a wrong password).
void CheckItemReadable(TArcZipItem& item) {
  if ((item.VersionNeededToExtract() & 0xFF) >= 64) throw EArcZipVersion();
  const uint16_t flags = item.GeneralPurposeBitFlag();
  if ((flags & kZipFlagEncrypted) != 0 &&
      ((flags & kZipFlagStrongEncryption) != 0 || item.ExtraField().Has(kStrongEncryptionHeaderID)))
    throw EArcZipStrongEncryption();
}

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

std::unique_ptr<rtl::TStream> TryPassword(TArcZipItem& item, std::unique_ptr<rtl::TStream>& data, uint32_t checkValue,
                                          const rtl::ByteString& password) {
  // A stream that passes its password check takes the stored bytes over; one that fails
  // is freed, having put them back for the next password.
  auto attempt = [&data](auto decrypt) -> std::unique_ptr<rtl::TStream> {
    if (!decrypt->IsValid()) return nullptr;
    decrypt->TakeOwnership(std::move(data));
    return decrypt;
  };
  codecs::TWinZipAesField aes;
  if (codecs::WinZipAesFieldOf(item, aes))
    return attempt(std::make_unique<codecs::TArcAesDecryptStream>(data.get(), item.CompressedSize(), aes, password));
  return attempt(std::make_unique<codecs::TArcDfDecryptStream>(data.get(), checkValue, password));
}

bool NeedsPassword(TArcZipItem& item) {
  codecs::TWinZipAesField aes;
  return item.IsEncrypted() || codecs::WinZipAesFieldOf(item, aes);
}

std::unique_ptr<rtl::TStream> WrapDecryption(TArcZipArchive& archive, TArcZipItem& item,
                                             std::unique_ptr<rtl::TStream> data, uint32_t checkValue) {
  if (!NeedsPassword(item)) return data;
  int tries = 0;
  bool abort = false;
  EnsurePassword(archive, tries, abort);
  for (;;) {
    if (abort) throw EArcUserAbort();
    if (std::unique_ptr<rtl::TStream> decrypt = TryPassword(item, data, checkValue, archive.Password())) return decrypt;
    if (++tries > archive.PasswordRetries()) throw EArcZipInvalidPassword();
    RequestPassword(archive, abort);
  }
}

TItemStoredData OpenStoredData(TArcZipItem& item, rtl::TStream& stream, const TArcCodePages& pages) {
  CheckItemReadable(item);
  TItemStoredData result;
  {
    TArcZipLocalFileHeader local;
    local.LoadFromStream(stream);
    if (!LocalNameMatches(local, item, pages)) throw EArcZipInvalidLFH();
    result.CheckValue = (local.FGeneralPurposeBitFlag & kZipFlagDataDescriptor) != 0
                            ? uint32_t{local.FLastModFileTime} << 16
                            : item.CRC32();
  }
  result.Stored = std::make_unique<TArcUnzipSubsetStream>(&stream, item.CompressedSize());
  return result;
}

std::unique_ptr<rtl::TStream> OpenItemDataStream(TArcZipArchive& archive, TArcZipItem& item) {
  TItemStoredData data = OpenStoredData(item, PositionAtLocalHeader(archive, item), archive.NameCodePages());
  return WrapDecryption(archive, item, std::move(data.Stored), data.CheckValue);
}

namespace {

// The decoder of the item's method (the real one of an AES item) from the plain stored
// bytes; false when the CRC-32 differs and checkCrc is set.
bool DecodeMethodData(TArcZipItem& item, rtl::TStream& inStream, rtl::TStream& outStream, bool checkCrc,
                      const TArcProgressEvent& progress) {
  // An empty item with no data to decode; one whose stored bytes say otherwise is
  // decoded, so that a size of 0 cannot hide them.
  const int64_t header = item.IsEncrypted() ? 12 : 0;
  if (item.UncompressedSize() == 0 && item.CompressedSize() <= header) return true;
  TArcUnzipOutputStream out(&outStream);
  out.UncompressedSize = item.UncompressedSize();
  out.Limit = item.UncompressedSize();
  out.OnProgress = progress;
  DecodeZipMethod({item, codecs::ZipDataMethodOf(item), inStream, out});
  if (checkCrc && out.CRC32() != item.CRC32()) return false;
  if (out.BytesWritten() != item.UncompressedSize()) throw EArcZipCorruptedData("less data than the declared size");
  return true;
}

// An AES item is accepted only once its authentication code matched, which is also the
// only check of an AE-2 item (it stores no CRC). Data errors of the decoder are
// preceded by the code: damaged data is reported as such, not as what it made the
// decoder see. An abort or a write failure does not read the rest of the item first.
bool DecodeAesItemData(TArcZipItem& item, codecs::TArcAesDecryptStream& inStream, rtl::TStream& outStream,
                       const TArcProgressEvent& progress) {
  bool crcMatches = true;
  try {
    if (item.UncompressedSize() != 0 || inStream.Size() != 0)
      crcMatches = DecodeMethodData(item, inStream, outStream, inStream.Field().ChecksCrc(), progress);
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

bool DecodeItemData(TArcZipItem& item, rtl::TStream& inStream, rtl::TStream& outStream,
                    const TArcProgressEvent& progress) {
  if (auto* aes = dynamic_cast<codecs::TArcAesDecryptStream*>(&inStream))
    return DecodeAesItemData(item, *aes, outStream, progress);
  return DecodeMethodData(item, inStream, outStream, true, progress);
}

bool DecodeItemData(TArcZipArchive& archive, TArcZipItem& item, rtl::TStream& inStream, rtl::TStream& outStream) {
  return DecodeItemData(item, inStream, outStream, archive.OnProgress);
}

void ReportBadCrc(TArcZipArchive& archive, TArcZipItem& item) {
  if (!archive.OnProcessItemFailure && !archive.OnItemFailureReport) throw EArcZipBadCRC();
  archive.ReportItemFailure(&item, ptExtract, EArcZipBadCRC());
}

// A ZIP item whose Unix mode marks a symbolic link: its data is the link's target.
bool IsLinkItem(TArcZipItem& item) {
  return !item.IsDirectory() && item.HostSystem() == kZipHostUnix &&
         ((item.ExternalFileAttributes() >> 16) & 0xF000) == 0xA000;
}

void DecompressItemData(TArcZipArchive& archive, TArcZipItem& item, rtl::TStream& inStream, rtl::TStream& outStream) {
  if (!DecodeItemData(archive, item, inStream, outStream)) ReportBadCrc(archive, item);
}

namespace {

// Decodes through the verified writer: the file is moved into place only after the
// CRC-32 matched, so that a failed or interrupted item never leaves a truncated file
// under its name and an older copy stays until the new one is verified. An item a
// worker decoded ahead is taken from it instead.
void WriteItemFile(TArcZipArchive& archive, TArcZipItem& item, const std::string& useName) {
  TArcItemPool* pool = PoolOf(archive);
  if (pool != nullptr) {
    try {
      if (pool->TakeFile(item, useName)) return;
    } catch (const EArcUserAbort&) {
      archive.SetStatus(asInvalid);
      throw;
    }
  }
  std::unique_ptr<rtl::TStream> in = OpenItemDataStream(archive, item);
  try {
    WriteVerifiedFile(useName, [&](rtl::TStream& file) {
      if (!DecodeItemData(archive, item, *in, file)) throw EArcZipBadCRC();
    });
  } catch (const EArcUserAbort&) {
    archive.SetStatus(asInvalid);
    throw;
  }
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
    WriteItemFile(archive, item, useName);
  }
  SetFileModTime(useName, DosStampOrFirstDosDay(item.LastModFileDate(), item.LastModFileTime()));
  ApplyFileAttributes(useName, item.NativeFileAttributes(), item.IsDirectory());
}

void UnzipItemToStream(TArcArchive* sender, TArcArchiveItem* anItem, rtl::TStream* outStream) {
  TArcZipArchive& archive = ZipArchiveOf(sender);
  TArcZipItem& item = ZipItemOf(anItem);
  if (outStream == nullptr) throw EArcBadStream();
  std::unique_ptr<rtl::TStream> in = OpenItemDataStream(archive, item);
  DecompressItemData(archive, item, *in, *outStream);
}

void CheckLocalHeader(TArcZipItem& item, rtl::TStream& stream, const TArcCodePages& pages) {
  TArcZipLocalFileHeader local;
  local.LoadFromStream(stream);
  const TArcZipDirectoryFileHeader& central = item.ItemInfo();
  // Bits that say only where the CRC and sizes are kept, or how the name is encoded.
  constexpr uint16_t kMayDiffer = kZipFlagDataDescriptor | kZipFlagUTF8;
  const bool same = local.FVersionNeededToExtract == central.FVersionNeededToExtract &&
                    (local.FGeneralPurposeBitFlag & ~kMayDiffer) == (central.FGeneralPurposeBitFlag & ~kMayDiffer) &&
                    LocalStampMatches(local, central) && LocalCrcMatches(local, item) && LocalSizesMatch(local, item) &&
                    LocalNameMatches(local, item, pages);
  if (!same) throw EArcZipInvalidLFH();
  if (DefersToDescriptor(local) && !DataDescriptorMatches(stream, item)) throw EArcZipDataDescriptorMismatch();
}

void TestZipItem(TArcArchive* sender, TArcArchiveItem* anItem) {
  TArcZipArchive& archive = ZipArchiveOf(sender);
  TArcZipItem& item = ZipItemOf(anItem);
  // Separators alone name nothing either (a folder "/").
  if (item.FileName().find_first_not_of("/\\") == std::string::npos) throw EArcEmptyName();
  if (TArcItemPool* pool = PoolOf(archive); pool != nullptr && pool->TakeTest(item)) return;
  CheckItemReadable(item);
  CheckLocalHeader(item, PositionAtLocalHeader(archive, item), archive.NameCodePages());
  archive.SeekItemLocalHeader(item);
  TArcBitBucketStream bucket(32768);
  UnzipItemToStream(sender, anItem, &bucket);
}

}  // namespace qelvo::unzip
