/*
 * Reads and writes the ZIP records in little-endian byte order. Headers load their fixed fields
 * through TFieldReader, which fills only as many fields as the stream delivered, so a truncated
 * header ends at the signature check and its length fields are never used. Every SaveToStream
 * builds the whole record in a TRecordWriter and hands it to the stream in one WriteBuffer call.
 * The end record must be loaded before its zip64 record, because the zip64 load replaces only the
 * fields the end record left at their escape values.
 */
#include "archive/zip_records.h"

#include <vector>

#include "archive/errors.h"
#include "archive/stream_reads.h"
#include "platform/file_system.h"
#include "rtl/byte_order.h"

namespace qelvo::archive {

namespace {

// Fixed fields read "as far as they go": a field the stream could not fill stays as it
// was, without error; the signature check afterwards catches the truncation.
class TFieldReader {
 public:
  // Reads at most size bytes, and size must not exceed the 46-byte buffer; got_ keeps the count
  // actually delivered, and a short stream is not an error here.
  TFieldReader(rtl::TStream& stream, int size) : got_(ReadUpTo(stream, buf_, size)) {}
  template <class T>
  void Field(T& value) {
    // A field is assigned only when all its bytes arrived, but at_ still advances so later fields
    // keep their offsets: with got_ = 20, a 4-byte field at offset 18 needs 22 bytes and stays
    // unchanged.
    if (at_ + int64_t(sizeof(T)) <= got_) {
      if constexpr (sizeof(T) == 2) value = rtl::GetLe16(buf_ + at_);
      if constexpr (sizeof(T) == 4) value = rtl::GetLe32(buf_ + at_);
    }
    at_ += sizeof(T);
  }

 private:
  // Sized for the central header, the larger of the two header kinds read here.
  uint8_t buf_[kZipCentralFileHeaderSize];
  int64_t got_;
  int64_t at_ = 0;
};

// Returns fewer than length bytes, possibly none, when the stream ends early; it never raises.
rtl::ByteString ReadAvailable(rtl::TStream& stream, uint16_t length) {
  rtl::ByteString s(length, '\0');
  s.resize(static_cast<size_t>(ReadUpTo(stream, s.data(), length)));
  return s;
}

class TRecordWriter {
 public:
  void U16(uint16_t v) {
    uint8_t b[2];
    rtl::PutLe16(b, v);
    bytes_.insert(bytes_.end(), b, b + 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    rtl::PutLe32(b, v);
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  void U64(uint64_t v) {
    uint8_t b[8];
    rtl::PutLe64(b, v);
    bytes_.insert(bytes_.end(), b, b + 8);
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void WriteTo(rtl::TStream& stream) { stream.WriteBuffer(bytes_.data(), static_cast<int64_t>(bytes_.size())); }

 private:
  std::vector<uint8_t> bytes_;
};

// Caps a length at 0xFFFF; writers use the same capped value for the length field and for the
// bytes they copy, so the stored count always matches the data and a longer name or comment is
// cut.
uint16_t Length16(size_t n) { return n > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(n); }

}  // namespace

// --- Common header ---------------------------------------------------------------------

void TArcZipFileHeader::LoadFromStream(rtl::TStream& stream) {
  // The common part alone is laid out like a local header.
  uint16_t nameLength = 0, extraLength = 0;
  // Reads the 30 fixed bytes; nameLength and extraLength stay 0 if the stream ran out before them.
  TFieldReader r(stream, kZipLocalFileHeaderSize);
  r.Field(FSignature);
  r.Field(FVersionNeededToExtract);
  r.Field(FGeneralPurposeBitFlag);
  r.Field(FCompressionMethod);
  r.Field(FLastModFileTime);
  r.Field(FLastModFileDate);
  r.Field(FCRC32);
  r.Field(FCompressedSize);
  r.Field(FUncompressedSize);
  r.Field(nameLength);
  r.Field(extraLength);
  // A header cut short (or not a header at all) fails on its signature before its
  // claimed lengths are used.
  if (!IsValid()) throw EArcZipInvalid();
  // The name is read as far as it goes, while the extra field is read to its full length.
  FFileName = ReadAvailable(stream, nameLength);
  FExtraField.LoadFromStream(stream, extraLength);
}

void TArcZipFileHeader::SaveToStream(rtl::TStream& stream) {
  TRecordWriter w;
  // Writes the expected signature rather than FSignature, so a header filled in memory without a
  // load still gets the right one.
  w.U32(FValidSignature);
  w.U16(FVersionNeededToExtract);
  w.U16(FGeneralPurposeBitFlag);
  w.U16(FCompressionMethod);
  w.U16(FLastModFileTime);
  w.U16(FLastModFileDate);
  w.U32(FCRC32);
  w.U32(FCompressedSize);
  w.U32(FUncompressedSize);
  w.U16(Length16(FFileName.size()));
  w.U16(Length16(FExtraField.Buffer().size()));
  w.Bytes(FFileName.data(), Length16(FFileName.size()));
  w.Bytes(FExtraField.Buffer().data(), Length16(FExtraField.Buffer().size()));
  w.WriteTo(stream);
}

bool TArcZipFileHeader::HasDataDescriptor() const {
  // The descriptor flag is honoured only for method 8, so the same bit on a stored item gives
  // false.
  return (FGeneralPurposeBitFlag & kZipFlagDataDescriptor) != 0 && CompressionMethod() == 8;
}

TArcZipDictionarySize TArcZipFileHeader::DictionarySize() const {
  if (CompressionMethod() != 6) return dsInvalid;
  // For method 6, option bit 1 selects the 8K dictionary and a clear bit selects 4K.
  return (FGeneralPurposeBitFlag & kZipFlagOption1) ? ds8K : ds4K;
}

int TArcZipFileHeader::ShannonFanoTreeCount() const {
  if (CompressionMethod() != 6) return 0;
  return (FGeneralPurposeBitFlag & kZipFlagOption2) ? 3 : 2;
}

TArcZipDeflationOption TArcZipFileHeader::DeflationOption() const {
  if (CompressionMethod() != 8) return doInvalid;
  const bool b1 = (FGeneralPurposeBitFlag & kZipFlagOption1) != 0;
  const bool b2 = (FGeneralPurposeBitFlag & kZipFlagOption2) != 0;
  // Both option bits set (flag 0x0006) select super fast; bit 1 alone gives maximum and bit 2
  // alone gives fast.
  if (b1 && b2) return doSuperFast;
  if (b1) return doMaximum;
  if (b2) return doFast;
  return doNormal;
}

double TArcZipFileHeader::CompressionRatio() const {
  // Avoids dividing by zero for empty items.
  if (FUncompressedSize == 0) return 0;
  double c = FCompressedSize;
  // The 12 bytes of the encryption header are not counted: C = 62 and U = 100 give 38 plain but 50
  // encrypted. An item that grew on compression gives a negative ratio.
  if (IsEncrypted()) c -= 12;
  return 100.0 * (1.0 - c / FUncompressedSize);
}

// --- Local header ----------------------------------------------------------------------

void TArcZipLocalFileHeader::LoadFromStream(rtl::TStream& stream) { TArcZipFileHeader::LoadFromStream(stream); }

void TArcZipLocalFileHeader::SaveToStream(rtl::TStream& stream) { TArcZipFileHeader::SaveToStream(stream); }

// --- Central header --------------------------------------------------------------------

void TArcZipDirectoryFileHeader::LoadFromStream(rtl::TStream& stream) {
  uint16_t nameLength = 0, extraLength = 0, commentLength = 0;
  TFieldReader r(stream, kZipCentralFileHeaderSize);
  r.Field(FSignature);
  r.Field(FVersionMadeBy);
  r.Field(FVersionNeededToExtract);
  r.Field(FGeneralPurposeBitFlag);
  r.Field(FCompressionMethod);
  r.Field(FLastModFileTime);
  r.Field(FLastModFileDate);
  r.Field(FCRC32);
  r.Field(FCompressedSize);
  r.Field(FUncompressedSize);
  r.Field(nameLength);
  r.Field(extraLength);
  r.Field(commentLength);
  r.Field(FDiskNumberStart);
  r.Field(FInternalFileAttributes);
  r.Field(FExternalFileAttributes);
  r.Field(FRelativeOffset);
  // All fixed fields are read before this check, so the three claimed lengths are used only after
  // the signature matched.
  if (!IsValid()) throw EArcZipInvalid();
  FFileName = ReadAvailable(stream, nameLength);
  FExtraField.LoadFromStream(stream, extraLength);
  // The comment is read last, after the name and extra field, following the order of the record.
  FFileComment = ReadAvailable(stream, commentLength);
}

void TArcZipDirectoryFileHeader::SaveToStream(rtl::TStream& stream) {
  TRecordWriter w;
  w.U32(FValidSignature);
  w.U16(FVersionMadeBy);
  w.U16(FVersionNeededToExtract);
  w.U16(FGeneralPurposeBitFlag);
  w.U16(FCompressionMethod);
  w.U16(FLastModFileTime);
  w.U16(FLastModFileDate);
  w.U32(FCRC32);
  w.U32(FCompressedSize);
  w.U32(FUncompressedSize);
  w.U16(Length16(FFileName.size()));
  w.U16(Length16(FExtraField.Buffer().size()));
  w.U16(Length16(FFileComment.size()));
  w.U16(FDiskNumberStart);
  w.U16(FInternalFileAttributes);
  w.U32(FExternalFileAttributes);
  w.U32(FRelativeOffset);
  w.Bytes(FFileName.data(), Length16(FFileName.size()));
  w.Bytes(FExtraField.Buffer().data(), Length16(FExtraField.Buffer().size()));
  w.Bytes(FFileComment.data(), Length16(FFileComment.size()));
  w.WriteTo(stream);
}

// --- End of central directory ----------------------------------------------------------

void TArcZipDirectoryFileFooter::LoadFromStream(rtl::TStream& stream) {
  uint8_t b[kZipEndOfCentralDirSize];
  // Both reads here are exact, so a short stream raises instead of leaving fields unset.
  stream.ReadBuffer(b, sizeof b);
  if (rtl::GetLe32(b) != kZipEndOfCentralDirSignature) throw EArcZipInvalid();
  FDiskNumber = rtl::GetLe16(b + 4);
  FStartDiskNumber = rtl::GetLe16(b + 6);
  FEntriesOnDisk = rtl::GetLe16(b + 8);
  FTotalEntries = rtl::GetLe16(b + 10);
  FDirectorySize = rtl::GetLe32(b + 12);
  FDirectoryOffset = rtl::GetLe32(b + 16);
  const uint16_t commentLength = rtl::GetLe16(b + 20);
  // With a zero comment length the string ends up empty and nothing more is read.
  FZipfileComment.assign(commentLength, '\0');
  if (commentLength > 0) stream.ReadBuffer(FZipfileComment.data(), commentLength);
}

void TArcZipDirectoryFileFooter::LoadZip64FromStream(rtl::TStream& stream) {
  uint8_t b[kZip64EndOfCentralDirSize];
  stream.ReadBuffer(b, sizeof b);
  if (rtl::GetLe32(b) != kZip64EndOfCentralDirSignature) throw EArcZipInvalid();
  // Only escape values are replaced: an end record that already holds a real disk number keeps it,
  // while FDirectoryOffset = 0xFFFFFFFF takes the 64-bit value at offset 48.
  if (FDiskNumber == 0xFFFF) FDiskNumber = rtl::GetLe32(b + 16);
  if (FStartDiskNumber == 0xFFFF) FStartDiskNumber = rtl::GetLe32(b + 20);
  if (FEntriesOnDisk == 0xFFFF) FEntriesOnDisk = rtl::GetLe64(b + 24);
  if (FTotalEntries == 0xFFFF) FTotalEntries = rtl::GetLe64(b + 32);
  if (FDirectorySize == 0xFFFFFFFF) FDirectorySize = rtl::GetLe64(b + 40);
  if (FDirectoryOffset == 0xFFFFFFFF) FDirectoryOffset = rtl::GetLe64(b + 48);
}

bool TArcZipDirectoryFileFooter::IsZip64() const {
  return FDiskNumber >= 0xFFFF || FStartDiskNumber >= 0xFFFF || FEntriesOnDisk >= 0xFFFF ||
         FTotalEntries >= 0xFFFF || FDirectorySize == 0xFFFFFFFF || FDirectoryOffset == 0xFFFFFFFF;
}

void TArcZipDirectoryFileFooter::SaveToStream(rtl::TStream& stream) {
  // Any value at or above the escape is written as the escape itself, so 70000 entries store
  // 0xFFFF and leave the real count to the zip64 record.
  auto cap16 = [](uint64_t v) { return v >= 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(v); };
  auto cap32 = [](uint64_t v) { return v >= 0xFFFFFFFF ? uint32_t{0xFFFFFFFF} : static_cast<uint32_t>(v); };
  TRecordWriter w;
  w.U32(kZipEndOfCentralDirSignature);
  w.U16(cap16(FDiskNumber));
  w.U16(cap16(FStartDiskNumber));
  w.U16(cap16(FEntriesOnDisk));
  w.U16(cap16(FTotalEntries));
  w.U32(cap32(FDirectorySize));
  w.U32(cap32(FDirectoryOffset));
  w.U16(Length16(FZipfileComment.size()));
  w.Bytes(FZipfileComment.data(), Length16(FZipfileComment.size()));
  w.WriteTo(stream);
}

void TArcZip64Locator::LoadFromStream(rtl::TStream& stream) {
  uint8_t b[kZip64LocatorSize];
  stream.ReadBuffer(b, sizeof b);
  // The signature is stored unchecked; callers test it with IsValid.
  FSignature = rtl::GetLe32(b);
  FZip64RecordDisk = rtl::GetLe32(b + 4);
  FZip64RecordOffset = rtl::GetLe64(b + 8);
  FTotalDisks = rtl::GetLe32(b + 16);
}

// --- Data descriptor -------------------------------------------------------------------

void TArcZipDataDescriptor::SaveToStream(rtl::TStream& stream) {
  TRecordWriter w;
  w.U32(kZipDataDescriptorSignature);
  w.U32(FCRC32);
  // From 0xFFFFFFFF upward both sizes take 8 bytes, giving a 24-byte descriptor instead of 16; a
  // compressed size of 0x100000000 triggers this even when the uncompressed size is small.
  if (FCompressedSize >= 0xFFFFFFFF || FUncompressedSize >= 0xFFFFFFFF) {
    w.U64(FCompressedSize);
    w.U64(FUncompressedSize);
  } else {
    w.U32(static_cast<uint32_t>(FCompressedSize));
    w.U32(static_cast<uint32_t>(FUncompressedSize));
  }
  w.WriteTo(stream);
}

void TArcZipDataDescriptor::LoadFromStream(rtl::TStream& stream, bool zip64) {
  uint8_t b[8];
  stream.ReadBuffer(b, 4);
  uint32_t first = rtl::GetLe32(b);
  // The signature is optional: when the first four bytes match it, the CRC comes in the next four.
  if (first == kZipDataDescriptorSignature) {
    stream.ReadBuffer(b, 4);
    first = rtl::GetLe32(b);
  }
  FCRC32 = first;
  // The caller decides the size width; the record itself does not say which width it uses.
  if (zip64) {
    stream.ReadBuffer(b, 8);
    FCompressedSize = rtl::GetLe64(b);
    stream.ReadBuffer(b, 8);
    FUncompressedSize = rtl::GetLe64(b);
  } else {
    stream.ReadBuffer(b, 4);
    FCompressedSize = rtl::GetLe32(b);
    stream.ReadBuffer(b, 4);
    FUncompressedSize = rtl::GetLe32(b);
  }
}

// --- Attributes ------------------------------------------------------------------------

uint32_t UnixModeToDosAttributes(uint32_t mode) {
  uint32_t attr = 0;
  // The file-type bits of the mode: 0x4000 marks a directory; FIFOs, character and block devices,
  // symlinks and sockets become system files; regular files get no type bit.
  switch (mode & 0xF000) {
    case 0x4000: attr = platform::faDirectory; break;
    case 0x1000:
    case 0x2000:
    case 0x6000:
    case 0xA000:
    case 0xC000: attr = platform::faSysFile; break;
    default: break;
  }
  // Bit 0x80 is the owner-write bit: mode 0444 lacks it and becomes read-only, while 0644 has it
  // and does not.
  if ((mode & 0x80) == 0) attr |= platform::faReadOnly;
  return attr;
}

uint32_t ZipNativeFileAttributes(uint8_t hostSystem, uint32_t externalAttributes) {
  // Unix hosts, and any value with bits above 0x1FFFF, keep a mode in the high half: 0x81A40000
  // gives mode 0x81A4, a writable regular file and so 0. Other hosts keep the DOS attribute byte
  // in the low eight bits.
  if (hostSystem == kZipHostUnix || externalAttributes > 0x1FFFF) return UnixModeToDosAttributes(externalAttributes >> 16);
  return externalAttributes & 0xFF;
}

}  // namespace qelvo::archive
