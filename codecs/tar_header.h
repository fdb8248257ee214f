#pragma once
// Tar headers: the 512-byte block, its number fields, the checksum, and LoadTarItem,
// which reads one member's chain of header blocks (GNU long name and link headers, POSIX
// pax extended headers, vendor metadata, old GNU sparse extension blocks) and parses the
// member header that ends it.
//
// Damage is never taken for the end of the archive: a header whose checksum fails, a
// number field of garbage, a chain cut short or a pax record that does not parse makes
// the member damaged (TArcTarItemRec::Damage, a message that names the offset), and the
// member fails when it is extracted or tested.
//
// Extension data (long names, pax records, sparse maps) is held in memory, so it is
// bounded: data larger than kMaxExtensionData fails its member instead of sizing an
// allocation by a number taken from the file.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_item.h"
#include "rtl/date_time.h"
#include "rtl/stream.h"

namespace qelvo::codecs {

constexpr int64_t kTarBlockSize = 512;
constexpr int64_t kMaxExtensionData = 1 << 20;

enum TArcTarHeaderFormat {
  UNKNOWN_FORMAT = 0,
  V7_FORMAT = 1,
  OLDGNU_FORMAT = 2,
  GNU_FORMAT = 3,
  USTAR_FORMAT = 4,
  STAR_FORMAT = 5,
  POSIX_FORMAT = 6,
};

enum TArcTarItemType { SUPPORTED_ITEM = 0, UNSUPPORTED_ITEM = 1, UNKNOWN_ITEM = 2 };

// Block type codes of an item's header chain.
enum TArcTarBlockType : uint8_t { tbItemHeader = 0, tbExtensionHeader = 1, tbExtensionData = 2, tbUnknownHeader = 3 };

// What a member is, by its type flag.
enum TArcTarKind : uint8_t {
  tkFile,       // regular and contiguous files, and any flag nobody defined (POSIX)
  tkHardLink,   // the content of an earlier member
  tkSymLink,    // a symbolic link
  tkFolder,     // '5', and the GNU dump folder 'D'
  tkSparse,     // a file stored as fragments with a map of where they go
  tkSkipped,    // devices, FIFOs, multivolume continuations: listed, never written
  tkExtension,  // 'L', 'K', 'x', 'g', 'X': part of the member that follows
  tkMetadata,   // vendor headers ('A' Solaris ACL, 'E', 'I', 'N', 'V', ...): skipped
};

// The one table of type flags: what the member is, whether Size bytes of data follow its
// header, and what to call it when it is skipped.
struct TArcTarFlagRow {
  TArcTarKind Kind;
  bool CarriesData;
  const char* What;
};
const TArcTarFlagRow& TarFlagRow(uint8_t flag);

struct TArcTarHeaderRec {
  uint8_t Bytes[kTarBlockSize];
  std::string_view Field(size_t offset, size_t width) const {
    return {reinterpret_cast<const char*>(Bytes) + offset, width};
  }
  uint8_t LinkFlag() const { return Bytes[156]; }
};

// The records of POSIX pax headers, by key. A global header's records hold for the
// members after it and an item's own ones override them; a record with an empty value
// removes the key. The repeated GNU.sparse.offset/numbytes pairs of sparse format 0.0
// are collected into GNU.sparse.map as format 0.1 writes it.
struct TArcTarPaxValues {
  std::map<std::string, std::string, std::less<>> Records;
  void Merge(const TArcTarPaxValues& other);
  const std::string* Find(std::string_view key) const;
  // Bytes of keys and values held.
  size_t Volume() const;
};

// One stored fragment of a sparse file: Size bytes that go to Offset; the rest is holes.
struct TArcTarSparseSegment {
  int64_t Offset = 0;
  int64_t Size = 0;
};

struct TArcTarItemRec {
  std::string Name;
  uint32_t Mode = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  int64_t Size = 0;
  int64_t ModTime = 0;
  bool ChkSumPass = false;
  uint8_t LinkFlag = 0;
  TArcTarItemType ItemType = UNKNOWN_ITEM;
  std::string LinkName;
  std::string Magic;
  uint32_t Version = 0;
  std::string UsrName;
  std::string GrpName;
  uint32_t DevMajor = 0;
  uint32_t DevMinor = 0;
  int64_t AccessTime = 0;
  int64_t ChangeTime = 0;
  TArcTarHeaderFormat ArchiveFormat = UNKNOWN_FORMAT;
  int64_t StreamPosition = 0;
  bool Dirty = false;
  bool ItemReadOnly = false;
  uint32_t FileHeaderCount = 0;

  TArcTarKind Kind = tkFile;
  // Bytes stored behind the header blocks (what to skip to reach the next member).
  int64_t DataSize = 0;
  // Why the member cannot be used; empty when it can.
  std::string Damage;
  // The damage is in the header block itself (a checksum or a number field), so nothing
  // it says, its size included, can be trusted.
  bool BadHeader = false;
  // The archive ended inside the member's headers.
  bool CutShort = false;
  // Sparse members: the restored file's size and where the stored fragments go; with the
  // map in the data (pax sparse 1.0) the map is read when the data is.
  int64_t RealSize = 0;
  std::vector<TArcTarSparseSegment> SparseMap;
  bool SparseMapInData = false;
};

// A number field: octal digits after leading spaces (stopping at the first other byte),
// or the base-256 form (top bit of the first byte set) GNU tar uses for large values.
// Negative and out-of-range values give 0.
int64_t OctalToInt(std::string_view field);
// A number field read strictly: optional leading spaces, octal digits, then only spaces
// and NULs; or a positive base-256 value. False for anything else (garbage, a negative
// or oversized value).
bool ParseTarNumber(std::string_view field, int64_t& value);
// Sum of all bytes with the 8 checksum bytes counted as spaces.
uint32_t TarChecksum(const TArcTarHeaderRec& block);
// Whether the block's stored checksum matches (the sum over unsigned bytes, or over
// signed ones as some old writers computed it).
bool TarChecksumPasses(const TArcTarHeaderRec& block);
// Whether every byte of the block is zero (an end-of-archive block).
bool IsZeroBlock(const TArcTarHeaderRec& block);
// Whether a block is a real tar header: its checksum passes and its size field is a
// number. A zero block is not one: a compressed file whose content starts with zeros is
// no tar.
bool LooksLikeTarStart(const TArcTarHeaderRec& block);
// Whether a header of this flag is followed by its Size bytes of data.
bool TarFlagCarriesData(uint8_t flag);
// Data blocks that follow a header announcing size bytes.
int64_t TarDataBlocks(int64_t size);
// Parses "length key=value\n" records into values (the last record may lack its
// newline); false with error set when a record does not parse.
bool ParsePaxRecords(std::string_view data, TArcTarPaxValues& values, std::string& error);
// Parses "offset,size,offset,size..." (the pax sparse map); false when it does not parse.
bool ParseSparseMapText(std::string_view text, std::vector<TArcTarSparseSegment>& map);
// Whether the map's fragments are in order, do not overlap, stay inside realSize and add
// up to storedBytes; otherwise why not.
std::string CheckSparseMap(const std::vector<TArcTarSparseSegment>& map, int64_t realSize, int64_t storedBytes);
// Unix seconds to a local date-time with the machine's current bias; before 1970 gives 0.
rtl::TDateTime UnixTimeToLocal(int64_t unixTime);

class TArcTarItem : public archive::TArcArchiveItem {
 public:
  // Sparse members: stored bytes and restored size differ.
  int64_t CompressedSize() const override { return FTarItem.Size; }
  int64_t UncompressedSize() const override { return FTarItem.Kind == tkSparse ? FTarItem.RealSize : FTarItem.Size; }
  uint32_t ExternalFileAttributes() const override { return FTarItem.Mode; }
  uint32_t NativeFileAttributes() const override;
  bool IsDirectory() const override { return FTarItem.Kind == tkFolder && FTarItem.Damage.empty(); }
  bool IsEncrypted() const override { return false; }
  rtl::TDateTime LastModTimeAsDateTime() const override { return UnixTimeToLocal(FTarItem.ModTime); }
  uint16_t LastModFileDate() const override;
  uint16_t LastModFileTime() const override;

  // The item header block as LoadTarItem read it; an archive's listed items keep only
  // their parsed fields (FTarItem), so there it is none.
  const TArcTarHeaderRec* PTarHeader() const { return FTarHeaderList.empty() ? nullptr : &FTarHeaderList.back(); }
  std::vector<TArcTarHeaderRec> FTarHeaderList;
  std::vector<TArcTarBlockType> FTarHeaderTypeList;
  TArcTarItemRec FTarItem;
};

// Reads one member at the stream's position (FTarItem.StreamPosition is set to it) and
// leaves the stream behind its header blocks. globals (may be null) receives the records
// of pax global headers met on the way and supplies the earlier ones. Damage, a short
// read included, is recorded in FTarItem.Damage; only the stream's own failures (a
// filter's check) are raised.
void LoadTarItem(TArcTarItem& item, rtl::TStream& stream, TArcTarPaxValues* globals = nullptr);

// Finds the next header block: zero blocks and the end decide where the archive ends.
class TArcTarStreamHelper {
 public:
  explicit TArcTarStreamHelper(rtl::TStream* stream) : FStream(stream) {}
  // Looks from the start of the stream.
  bool FindFirstItem();
  // Looks from offset; the stream stands at the header found.
  bool FindNextItem(int64_t offset);

  // While set (after a header whose checksum failed), blocks that are not headers are
  // passed over until one is, as GNU tar and bsdtar resynchronise.
  bool FResync = false;
  // Where a single zero block was read past (-1: none), found by the last search; the
  // archive reads on behind it, as only two zero blocks end it.
  int64_t FLoneZeroBlock = -1;
  // The last search met the physical end without any zero block.
  bool FEndWithoutZeroBlocks = false;

 private:
  bool Scan();
  rtl::TStream* FStream;
};

}  // namespace qelvo::codecs
