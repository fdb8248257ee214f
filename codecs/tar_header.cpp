/*
 * Turns tar header chains into item records. LoadTarItem reads blocks from the stream's position,
 * collecting GNU long names and pax records from extension headers and skipping metadata headers,
 * until it reaches a header that describes a member. It then fills the record, with pax values
 * taking precedence over header fields, reads an old GNU or pax sparse map, and stores a damage
 * message rather than throwing, so a listing can go on behind a bad member. Pax global records
 * carry over to later members through the globals the caller passes. TArcTarStreamHelper::Scan
 * places the stream on the next header, decides where the archive ends and, after a bad header,
 * skips blocks until one passes the header checks.
 */
#include "codecs/tar_header.h"

#include <algorithm>
#include <cstring>

#include "archive/dos_time.h"
#include "archive/errors.h"
#include "archive/stream_reads.h"
#include "archive/zip_names.h"
#include "archive/zip_records.h"
#include "platform/clock.h"

namespace qelvo::codecs {

using namespace archive;

namespace {

// Every number parser fails, or yields 0, above this bound. Checking before each multiply keeps
// results within int64: an octal digit is added only while v is at most 2^59, so v * 8 + 7 stays
// below 2^62 + 8.
constexpr int64_t kMaxTarNumber = int64_t{1} << 62;

std::string UpToNul(std::string_view field) { return std::string(field.substr(0, field.find('\0'))); }

// GNU long names carry a final NUL counted in the size.
std::string LongNameData(const std::string& data) {
  // An empty payload stays empty. Otherwise the counted final NUL is dropped and the name ends at
  // its first NUL.
  std::string name = data.empty() ? data : data.substr(0, data.size() - 1);
  return UpToNul(name);
}

bool HasUstarMagic(const TArcTarHeaderRec& block) { return std::memcmp(block.Bytes + 257, "ustar\0", 6) == 0; }
bool HasOldGnuMagic(const TArcTarHeaderRec& block) { return std::memcmp(block.Bytes + 257, "ustar  \0", 8) == 0; }

// Decimal digits of a pax value; a fraction ("1700000000.25") is dropped.
bool ParsePaxNumber(std::string_view text, int64_t& value) {
  // Examples: '42' gives 42 and '-7' gives -7, while '1700000000.25' and '5.' give their integer
  // part. The inputs '', '.5', '12a' and '1.2.3' fail, as does any value above 2^62, and value is
  // then left as it was.
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  int64_t v = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (v > kMaxTarNumber / 10) return false;
    v = v * 10 + (text[i] - '0');
  }
  if (i == 0) return false;
  if (i < text.size()) {
    if (text[i] != '.') return false;
    for (++i; i < text.size(); ++i)
      if (text[i] < '0' || text[i] > '9') return false;
  }
  value = negative ? -v : v;
  return true;
}

std::string At(int64_t offset) { return " at offset " + std::to_string(offset); }

constexpr TArcTarFlagRow kRegular{tkFile, true, "file"};
constexpr TArcTarFlagRow kVendor{tkMetadata, true, "vendor header"};

struct TFlagEntry {
  uint8_t Flag;
  TArcTarFlagRow Row;
};

// TarFlagRow searches this table in order. Each row gives the item kind, whether data blocks
// follow the header, and the name used in messages. Flag 0 is the NUL of old archives.
constexpr TFlagEntry kFlags[] = {
    {0, kRegular},
    {'0', kRegular},
    {'7', {tkFile, true, "contiguous file"}},
    {'1', {tkHardLink, true, "hard link"}},  // a pax hard link may carry a body
    {'2', {tkSymLink, false, "symbolic link"}},
    {'3', {tkSkipped, false, "character device"}},
    {'4', {tkSkipped, false, "block device"}},
    {'5', {tkFolder, false, "folder"}},
    {'6', {tkSkipped, false, "FIFO"}},
    {'D', {tkFolder, true, "GNU dump folder"}},
    {'M', {tkSkipped, true, "GNU multivolume continuation"}},
    {'S', {tkSparse, true, "sparse file"}},
    {'L', {tkExtension, true, "GNU long name"}},
    {'K', {tkExtension, true, "GNU long link name"}},
    {'x', {tkExtension, true, "pax extended header"}},
    {'g', {tkExtension, true, "pax global header"}},
    {'X', {tkExtension, true, "Solaris extended header"}},
    {'A', {tkMetadata, true, "Solaris ACL"}},
    {'E', {tkMetadata, true, "Solaris extended attributes"}},
    {'I', {tkMetadata, true, "star inode metadata"}},
    {'N', {tkMetadata, true, "old GNU long names"}},
    {'V', {tkMetadata, true, "volume label"}},
};

// Old GNU sparse headers: four map entries in the header, 21 in each extension block.
constexpr size_t kGnuSparseAt = 386, kGnuIsExtendedAt = 482, kGnuRealSizeAt = 483;
// Each map entry is two 12-byte numbers, 24 bytes in all. The header's four entries run from 386
// to 482, and an extension block's 21 entries fill bytes 0 to 504; each area is followed by its
// 'continues' byte.
constexpr size_t kGnuExtensionEntries = 21, kGnuExtensionIsExtendedAt = 504;

// Reads map entries (offset, size: 12 octal bytes each) until an empty one; false for
// garbage.
bool ReadGnuSparseEntries(const TArcTarHeaderRec& block, size_t at, size_t count,
                          std::vector<TArcTarSparseSegment>& map) {
  // Entries are appended to map and never cleared. Reading stops at the first entry whose two
  // fields both begin with NUL, and any field that fails ParseTarNumber fails the whole map.
  for (size_t i = 0; i < count; ++i) {
    const std::string_view offset = block.Field(at + i * 24, 12);
    const std::string_view size = block.Field(at + i * 24 + 12, 12);
    if (offset[0] == '\0' && size[0] == '\0') break;
    TArcTarSparseSegment s;
    if (!ParseTarNumber(offset, s.Offset) || !ParseTarNumber(size, s.Size)) return false;
    map.push_back(s);
  }
  return true;
}

// A pax record of a number (size, uid, ...): set only when it parses as one.
bool PaxNumber(const TArcTarPaxValues& pax, std::string_view key, int64_t& value) {
  const std::string* text = pax.Find(key);
  return text != nullptr && ParsePaxNumber(*text, value);
}

}  // namespace

const TArcTarFlagRow& TarFlagRow(uint8_t flag) {
  for (const TFlagEntry& e : kFlags)
    if (e.Flag == flag) return e.Row;
  // POSIX reserves 'A'..'Z' for vendors: metadata a reader may skip. Any other flag is a
  // regular file, its data data.
  if (flag >= 'A' && flag <= 'Z') return kVendor;
  return kRegular;
}

void TArcTarPaxValues::Merge(const TArcTarPaxValues& other) {
  for (const auto& [key, value] : other.Records) {
    // An empty value removes the key, so a member's record can cancel a global one; any other
    // value replaces the earlier one.
    if (value.empty()) Records.erase(key);
    else Records[key] = value;
  }
}

const std::string* TArcTarPaxValues::Find(std::string_view key) const {
  const auto it = Records.find(key);
  return it == Records.end() ? nullptr : &it->second;
}

size_t TArcTarPaxValues::Volume() const {
  size_t n = 0;
  for (const auto& [key, value] : Records) n += key.size() + value.size();
  return n;
}

int64_t OctalToInt(std::string_view field) {
  // A first byte with bit 7 set means base-256: its low 6 bits and each following byte form a
  // big-endian number. Bit 6 marks a negative value, which reads as 0, as does an overflow.
  // Otherwise leading spaces are skipped and octal digits are read up to the first other
  // character, so '0000644 ' gives 420 and anything after the digits is ignored.
  if (!field.empty() && (static_cast<uint8_t>(field[0]) & 0x80) != 0) {
    if ((static_cast<uint8_t>(field[0]) & 0x40) != 0) return 0;  // negative
    uint64_t v = static_cast<uint8_t>(field[0]) & 0x3F;
    for (size_t i = 1; i < field.size(); ++i) {
      if (v > static_cast<uint64_t>(kMaxTarNumber) >> 8) return 0;
      v = (v << 8) | static_cast<uint8_t>(field[i]);
    }
    return static_cast<int64_t>(v);
  }
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  int64_t v = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (v > kMaxTarNumber >> 3) return 0;
    v = v * 8 + (field[i] - '0');
  }
  return v;
}

// Decodes like OctalToInt but reports failure. A negative or overflowing value, or anything other
// than spaces and NULs after the digits, returns false. A field of only NULs or spaces parses as
// 0.
bool ParseTarNumber(std::string_view field, int64_t& value) {
  if (!field.empty() && (static_cast<uint8_t>(field[0]) & 0x80) != 0) {
    if ((static_cast<uint8_t>(field[0]) & 0x40) != 0) return false;  // negative
    uint64_t v = static_cast<uint8_t>(field[0]) & 0x3F;
    for (size_t i = 1; i < field.size(); ++i) {
      if (v > static_cast<uint64_t>(kMaxTarNumber) >> 8) return false;
      v = (v << 8) | static_cast<uint8_t>(field[i]);
    }
    value = static_cast<int64_t>(v);
    return true;
  }
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  int64_t v = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (v > kMaxTarNumber >> 3) return false;
    v = v * 8 + (field[i] - '0');
  }
  for (; i < field.size(); ++i)
    if (field[i] != ' ' && field[i] != '\0') return false;
  value = v;
  return true;
}

uint32_t TarChecksum(const TArcTarHeaderRec& block) {
  uint32_t sum = 0;
  for (int i = 0; i < kTarBlockSize; ++i) sum += (i >= 148 && i < 156) ? uint32_t{' '} : block.Bytes[i];
  return sum;
}

bool TarChecksumPasses(const TArcTarHeaderRec& block) {
  int64_t stored = 0;
  if (!ParseTarNumber(block.Field(148, 8), stored)) return false;
  if (stored == static_cast<int64_t>(TarChecksum(block))) return true;
  // A sum over signed bytes is accepted too. It differs from the unsigned sum only when the block
  // has bytes of 128 and above.
  int64_t signedSum = 0;
  for (int i = 0; i < kTarBlockSize; ++i)
    signedSum += (i >= 148 && i < 156) ? int64_t{' '} : static_cast<int8_t>(block.Bytes[i]);
  return stored == signedSum;
}

bool IsZeroBlock(const TArcTarHeaderRec& block) {
  for (uint8_t b : block.Bytes)
    if (b != 0) return false;
  return true;
}

bool LooksLikeTarStart(const TArcTarHeaderRec& block) {
  int64_t size = 0;
  return !IsZeroBlock(block) && TarChecksumPasses(block) && ParseTarNumber(block.Field(124, 12), size);
}

bool TarFlagCarriesData(uint8_t flag) { return TarFlagRow(flag).CarriesData; }

// Counts the data blocks a size occupies, rounded up. Size 1 and a full block take one block, one
// byte more takes two, and zero or negative sizes take none.
int64_t TarDataBlocks(int64_t size) { return size <= 0 ? 0 : (size + kTarBlockSize - 1) / kTarBlockSize; }

bool ParsePaxRecords(std::string_view data, TArcTarPaxValues& values, std::string& error) {
  std::string sparseMap;
  // Each record is 'LENGTH KEY=VALUE' followed by a newline, where LENGTH counts the whole record
  // including its own digits. A NUL at the start of a record ends the data.
  while (!data.empty() && data.front() != '\0') {
    const size_t space = data.find(' ');
    int64_t length = 0;
    if (space == std::string_view::npos || space == 0 || space > 20 || !ParsePaxNumber(data.substr(0, space), length) ||
        length <= static_cast<int64_t>(space) + 1 || length > static_cast<int64_t>(data.size())) {
      error = "a pax record's length does not fit";
      return false;
    }
    // The last record may lack its newline (what some writers leave); others must end
    // with one.
    const bool newline = data[static_cast<size_t>(length) - 1] == '\n';
    if (!newline && static_cast<size_t>(length) != data.size()) {
      error = "a pax record does not end with a newline";
      return false;
    }
    // For '12 path=a/b' with its newline, length is 12 and space is 2. The record is therefore the
    // 12 - 2 - 1 - 1 = 8 bytes 'path=a/b', starting at 3.
    const std::string_view record = data.substr(space + 1, static_cast<size_t>(length) - space - 1 - (newline ? 1 : 0));
    data.remove_prefix(static_cast<size_t>(length));
    const size_t eq = record.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      error = "a pax record has no key=value";
      return false;
    }
    const std::string_view key = record.substr(0, eq);
    const std::string_view value = record.substr(eq + 1);
    // Format 0.0 repeats these two keys once per fragment. Their values are joined in order into
    // one comma list and stored as GNU.sparse.map, the form ParseSparseMapText reads.
    if (key == "GNU.sparse.offset" || key == "GNU.sparse.numbytes") {
      sparseMap += std::string(value) + ",";
      continue;
    }
    values.Records[std::string(key)] = std::string(value);
  }
  if (!sparseMap.empty()) {
    sparseMap.pop_back();
    values.Records["GNU.sparse.map"] = sparseMap;
  }
  return true;
}

bool ParseSparseMapText(std::string_view text, std::vector<TArcTarSparseSegment>& map) {
  map.clear();
  if (text.empty()) return true;
  std::vector<int64_t> numbers;
  while (true) {
    const size_t comma = text.find(',');
    int64_t v = 0;
    const std::string_view part = text.substr(0, comma);
    // Every part must be a non-negative whole number. An empty part (as after a trailing comma), a
    // fraction or a minus sign fails the map.
    if (part.empty() || part.find('.') != std::string_view::npos || !ParsePaxNumber(part, v) || v < 0) return false;
    numbers.push_back(v);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // The numbers pair as offset and size, so '0,10,100,5' gives the fragments {0,10} and {100,5};
  // an odd count fails.
  if (numbers.size() % 2 != 0) return false;
  for (size_t i = 0; i < numbers.size(); i += 2) map.push_back({numbers[i], numbers[i + 1]});
  return true;
}

std::string CheckSparseMap(const std::vector<TArcTarSparseSegment>& map, int64_t realSize, int64_t storedBytes) {
  if (realSize < 0) return "the sparse file's size is negative";
  int64_t end = 0, stored = 0;
  for (const TArcTarSparseSegment& s : map) {
    // Fragments must ascend without overlap and end inside the real size; comparing Size with
    // realSize - Offset avoids overflowing Offset + Size. With realSize 200, the map
    // {0,10},{100,5} passes and places 15 bytes, which must equal storedBytes.
    if (s.Offset < end || s.Size < 0 || s.Offset > realSize || s.Size > realSize - s.Offset)
      return "the sparse map's fragments overlap or lie outside the file";
    end = s.Offset + s.Size;
    stored += s.Size;
  }
  if (stored != storedBytes)
    return "the sparse map places " + std::to_string(stored) + " bytes but " + std::to_string(storedBytes) +
           " are stored";
  return {};
}

rtl::TDateTime UnixTimeToLocal(int64_t unixTime) {
  // Only the low 32 bits of the time are used, read as an unsigned count of seconds. The local
  // bias is subtracted, and a result before the epoch gives 0. Whole days and the fraction of a
  // day are then added to 1970-01-01, so a local value of 90000 adds 1 day and 3600/86400.
  const int64_t local = static_cast<int64_t>(static_cast<uint32_t>(unixTime)) - platform::CurrentBiasSeconds();
  if (local < 0) return 0;
  return rtl::EncodeDate(1970, 1, 1) + static_cast<double>(local / 86400) +
         static_cast<double>(local % 86400) / 86400.0;
}

uint32_t TArcTarItem::NativeFileAttributes() const { return UnixModeToDosAttributes(FTarItem.Mode); }

uint16_t TArcTarItem::LastModFileDate() const { return DateTimeToDosStamp(LastModTimeAsDateTime()).Date; }

uint16_t TArcTarItem::LastModFileTime() const { return DateTimeToDosStamp(LastModTimeAsDateTime()).Time; }

void LoadTarItem(TArcTarItem& item, rtl::TStream& stream, TArcTarPaxValues* globals) {
  TArcTarItemRec& rec = item.FTarItem;
  const int64_t position = stream.Position();
  rec = TArcTarItemRec{};
  rec.StreamPosition = position;
  item.FTarHeaderList.clear();
  item.FTarHeaderTypeList.clear();
  std::string longName, longLink;
  bool hasLongName = false, hasLongLink = false;
  TArcTarPaxValues pax;
  // Pax values start as a copy of the globals, so this member's records, merged on top, override
  // them.
  if (globals != nullptr) pax = *globals;
  int64_t blocks = 0;        // every block of the chain, skipped data included
  std::string memberDamage;  // a fault of the chain that fails the member it belongs to
  int64_t chainData = 0;     // extension bytes held so far

  // The header count, capped to 32 bits, lets the listing step past the blocks read so far.
  auto damaged = [&](std::string why) {
    rec.Damage = std::move(why);
    rec.FileHeaderCount = static_cast<uint32_t>(std::min<int64_t>(blocks, UINT32_MAX));
    rec.ItemType = UNKNOWN_ITEM;
  };
  // Reads the next block of the chain; false (and damage) at the end of the stream.
  auto readBlock = [&](TArcTarBlockType type) -> TArcTarHeaderRec* {
    TArcTarHeaderRec block;
    const int64_t at = position + blocks * kTarBlockSize;
    if (ReadUpTo(stream, block.Bytes, kTarBlockSize) != kTarBlockSize) {
      rec.CutShort = true;
      damaged(blocks == 0 ? "the archive ends inside a tar header" + At(at)
                          : "the archive ends inside the header chain of the member" + At(position));
      return nullptr;
    }
    ++blocks;
    item.FTarHeaderList.push_back(block);
    item.FTarHeaderTypeList.push_back(type);
    return &item.FTarHeaderList.back();
  };
  auto skipBlocks = [&](int64_t count) {
    blocks += count;
    stream.Seek(position + blocks * kTarBlockSize, rtl::soBeginning);
  };

  TArcTarFlagRow row = kRegular;
  for (;;) {
    const int64_t headerAt = position + blocks * kTarBlockSize;
    const TArcTarHeaderRec* header = readBlock(tbItemHeader);
    if (header == nullptr) return;
    int64_t size = 0;
    // A damaged header is named by its name field, as far as that can be read.
    rec.Name = DecodeRawName(UpToNul(header->Field(0, 100)));
    // A header that fails its checksum or size field is marked BadHeader because its sizes cannot
    // be trusted. The listing then resynchronises from the block after it.
    if (!TarChecksumPasses(*header)) {
      rec.BadHeader = true;
      return damaged("tar header checksum mismatch" + At(headerAt));
    }
    if (!ParseTarNumber(header->Field(124, 12), size)) {
      rec.BadHeader = true;
      return damaged("the tar header" + At(headerAt) + " has a size field that is no number");
    }
    const uint8_t flag = header->LinkFlag();
    row = TarFlagRow(flag);
    // A kind other than extension or metadata ends the chain, because this header describes the
    // member itself.
    if (row.Kind != tkExtension && row.Kind != tkMetadata) break;
    item.FTarHeaderTypeList.back() = tbExtensionHeader;
    if (row.Kind == tkMetadata) {
      skipBlocks(TarDataBlocks(size));
      continue;
    }
    if (flag == 'x' || flag == 'g' || flag == 'X') {
      rec.ItemReadOnly = true;
      if (flag != 'X' && HasUstarMagic(*header)) rec.ArchiveFormat = POSIX_FORMAT;
    } else {
      rec.ArchiveFormat = OLDGNU_FORMAT;
    }
    chainData += size;
    // A payload that is too large, alone or together with the chain's earlier ones, is skipped
    // unread. Only the chain's first fault is kept as damage, and the chain is still read on so
    // that its length is known.
    if (size > kMaxExtensionData || chainData > 4 * kMaxExtensionData) {
      // Not read: the member fails with the reason, and the archive goes on behind it.
      if (memberDamage.empty())
        memberDamage = std::string("the ") + row.What + At(headerAt) + " holds " + std::to_string(size) +
                       " bytes, more than the limit of " + std::to_string(kMaxExtensionData) + " bytes";
      skipBlocks(TarDataBlocks(size));
      continue;
    }
    std::string data;
    for (int64_t left = size; left > 0; left -= kTarBlockSize) {
      const TArcTarHeaderRec* block = readBlock(tbExtensionData);
      if (block == nullptr) return;
      data.append(reinterpret_cast<const char*>(block->Bytes), static_cast<size_t>(std::min(left, kTarBlockSize)));
    }
    if (flag == 'L') hasLongName = true, longName = LongNameData(data);
    if (flag == 'K') hasLongLink = true, longLink = LongNameData(data);
    if (flag == 'x' || flag == 'X' || flag == 'g') {
      TArcTarPaxValues values;
      std::string error;
      // A malformed set of records is dropped whole and fails the member, but the chain is still
      // read to its end.
      if (!ParsePaxRecords(data, values, error)) {
        if (memberDamage.empty()) memberDamage = "malformed " + std::string(row.What) + At(headerAt) + ": " + error;
        continue;
      }
      pax.Merge(values);
      // Global records apply to this member and, through globals, to the members after it. If
      // their total grows past kMaxExtensionData, all globals are discarded and this member fails.
      if (flag == 'g' && globals != nullptr) {
        globals->Merge(values);
        if (globals->Volume() > static_cast<size_t>(kMaxExtensionData)) {
          globals->Records.clear();
          if (memberDamage.empty())
            memberDamage = "the pax global records exceed " + std::to_string(kMaxExtensionData) + " bytes";
        }
      }
    }
  }

  TArcTarHeaderRec& h = item.FTarHeaderList.back();
  const int64_t headerAt = position + (blocks - 1) * kTarBlockSize;
  rec.Kind = row.Kind;
  rec.ItemType = row.Kind == tkSkipped ? UNSUPPORTED_ITEM : SUPPORTED_ITEM;
  rec.ChkSumPass = true;
  if (rec.ArchiveFormat == UNKNOWN_FORMAT) {
    if (HasUstarMagic(h))
      rec.ArchiveFormat = USTAR_FORMAT;
    else if (HasOldGnuMagic(h)) rec.ArchiveFormat = OLDGNU_FORMAT;
    else
      rec.ArchiveFormat = V7_FORMAT;
  }
  int64_t number = 0;
  rec.Mode = static_cast<uint32_t>(OctalToInt(h.Field(100, 8)));
  // For uid, gid, size, mtime, uname and gname a pax record replaces the header field; atime and
  // ctime come only from pax records.
  rec.uid = static_cast<uint32_t>(PaxNumber(pax, "uid", number) ? number : OctalToInt(h.Field(108, 8)));
  rec.gid = static_cast<uint32_t>(PaxNumber(pax, "gid", number) ? number : OctalToInt(h.Field(116, 8)));
  rec.Size = OctalToInt(h.Field(124, 12));
  if (const std::string* text = pax.Find("size")) {
    // A pax size must be a whole, non-negative number. Because it fixes where the data ends, a bad
    // one marks BadHeader, as a checksum failure does.
    if (!ParsePaxNumber(*text, number) || number < 0 || text->find('.') != std::string::npos) {
      rec.BadHeader = true;  // the data's length is unknown: nothing behind it can be found
      return damaged("the pax size of the member" + At(position) + " is no number");
    }
    rec.Size = number;
  }
  rec.ModTime = PaxNumber(pax, "mtime", number) ? number : OctalToInt(h.Field(136, 12));
  if (PaxNumber(pax, "atime", number)) rec.AccessTime = number;
  if (PaxNumber(pax, "ctime", number)) rec.ChangeTime = number;
  rec.LinkFlag = h.LinkFlag();
  rec.Magic = UpToNul(h.Field(257, 6));
  rec.Version = static_cast<uint32_t>(OctalToInt(h.Field(263, 2)));
  const std::string* uname = pax.Find("uname");
  const std::string* gname = pax.Find("gname");
  rec.UsrName = uname != nullptr ? *uname : UpToNul(h.Field(265, 32));
  rec.GrpName = gname != nullptr ? *gname : UpToNul(h.Field(297, 32));
  rec.DevMajor = static_cast<uint32_t>(OctalToInt(h.Field(329, 8)));
  rec.DevMinor = static_cast<uint32_t>(OctalToInt(h.Field(337, 8)));

  // Old GNU sparse: the map starts in the header and goes on in extension blocks, which
  // stand between the header and the data.
  if (row.Kind == tkSparse) {
    bool ok = ReadGnuSparseEntries(h, kGnuSparseAt, 4, rec.SparseMap) &&
              ParseTarNumber(h.Field(kGnuRealSizeAt, 12), rec.RealSize);
    bool extended = h.Bytes[kGnuIsExtendedAt] != 0;
    while (ok && extended) {
      // The chain's block count caps the extension blocks, so a 'continues' flag that never clears
      // fails the map instead of reading on.
      if (blocks > kMaxExtensionData / kTarBlockSize) {
        ok = false;
        break;
      }
      const TArcTarHeaderRec* block = readBlock(tbExtensionData);
      if (block == nullptr) return;
      ok = ReadGnuSparseEntries(*block, 0, kGnuExtensionEntries, rec.SparseMap);
      extended = block->Bytes[kGnuExtensionIsExtendedAt] != 0;
    }
    if (!ok && memberDamage.empty()) memberDamage = "the sparse map of the member" + At(headerAt) + " does not parse";
  }

  std::string rawLink = hasLongLink ? longLink : UpToNul(h.Field(157, 100));
  std::string rawName;
  if (hasLongName) {
    rawName = longName;
  } else {
    // star keeps times behind a 131-byte prefix and marks itself with "tar" at 508.
    const bool star = HasUstarMagic(h) && std::memcmp(h.Bytes + 508, "tar\0", 4) == 0;
    // A ustar header splits a long name into a prefix at 345 and the name, joined with '/'. In
    // star's headers the prefix is only 131 bytes.
    const std::string prefix = HasUstarMagic(h) ? UpToNul(h.Field(345, star ? 131 : 155)) : std::string();
    const std::string name = UpToNul(h.Field(0, 100));
    rawName = prefix.empty() ? name : prefix + "/" + name;
  }
  // Pax values are UTF-8 unless hdrcharset says the names are raw bytes; the header
  // fields need the charset guess.
  const std::string* charset = pax.Find("hdrcharset");
  // Pax names go through the raw-name decoding only when hdrcharset is BINARY; otherwise the pax
  // value is used as it stands.
  const bool rawPax = charset != nullptr && *charset == "BINARY";
  const std::string* path = pax.Find("path");
  const std::string* linkPath = pax.Find("linkpath");
  rec.Name = path != nullptr ? (rawPax ? DecodeRawName(*path) : *path) : DecodeRawName(rawName);
  rec.LinkName = linkPath != nullptr ? (rawPax ? DecodeRawName(*linkPath) : *linkPath) : DecodeRawName(rawLink);

  // Pax sparse members (formats 0.0, 0.1, 1.0): a regular member whose records carry the
  // map (or say it opens the data), the real size and, for 0.1 and 1.0, the real name
  // behind the "GNUSparseFile.N/" carrier.
  const std::string* major = pax.Find("GNU.sparse.major");
  const std::string* map = pax.Find("GNU.sparse.map");
  if (row.Kind == tkFile && (map != nullptr || major != nullptr)) {
    rec.Kind = tkSparse;
    if (const std::string* name = pax.Find("GNU.sparse.name")) rec.Name = *name;
    bool ok = PaxNumber(pax, "GNU.sparse.realsize", rec.RealSize) || PaxNumber(pax, "GNU.sparse.size", rec.RealSize);
    // With GNU.sparse.major the map is stored at the start of the data, and only version 1.0 is
    // accepted. Without it, the map comes from the GNU.sparse.map text.
    if (major != nullptr) {
      const std::string* minor = pax.Find("GNU.sparse.minor");
      ok = ok && *major == "1" && minor != nullptr && *minor == "0";
      rec.SparseMapInData = true;
    } else {
      ok = ok && ParseSparseMapText(*map, rec.SparseMap);
    }
    if (!ok && memberDamage.empty())
      memberDamage = "the pax sparse records of the member" + At(headerAt) + " do not parse";
  }

  // Kinds whose rows carry no data (symbolic links, devices, FIFOs and '5' folders) store no data
  // blocks, whatever their size field says.
  rec.DataSize = row.CarriesData ? rec.Size : 0;
  // Counts every block read or skipped, from the first extension header to the last sparse block.
  // Together with TarDataBlocks(DataSize), this gives where the next header starts.
  rec.FileHeaderCount = static_cast<uint32_t>(blocks);
  // Old archives mark folders with a trailing slash on a regular member.
  if (rec.Kind == tkFile && !rec.Name.empty() && rec.Name.back() == '/') rec.Kind = tkFolder;
  if (rec.Kind == tkSparse && memberDamage.empty() && !rec.SparseMapInData)
    memberDamage = CheckSparseMap(rec.SparseMap, rec.RealSize, rec.Size);
  // Chain faults are applied only now, so the record is complete and FileHeaderCount is correct
  // even though the member fails.
  if (!memberDamage.empty()) rec.Damage = memberDamage;
  item.SetFileName(rec.Name);
  std::string disk = rec.Name;
  std::replace(disk.begin(), disk.end(), '/', '\\');
  item.SetDiskFileName(disk);
  item.SetAction(aaNone);
  item.SetTagged(false);
}

bool TArcTarStreamHelper::FindFirstItem() { return FindNextItem(0); }

bool TArcTarStreamHelper::FindNextItem(int64_t offset) {
  FStream->Seek(offset, rtl::soBeginning);
  return Scan();
}

bool TArcTarStreamHelper::Scan() {
  FLoneZeroBlock = -1;
  FEndWithoutZeroBlocks = false;
  TArcTarHeaderRec block;
  for (;;) {
    const int64_t at = FStream->Position();
    const int64_t n = ReadUpTo(*FStream, block.Bytes, kTarBlockSize);
    // Input that ends with no end blocks is reported as such, except while resynchronising after a
    // bad header.
    if (n == 0) {
      FEndWithoutZeroBlocks = !FResync;
      return false;
    }
    if (n == kTarBlockSize && IsZeroBlock(block)) {
      // Two zero blocks, or one and the physical end, end the archive.
      const int64_t m = ReadUpTo(*FStream, block.Bytes, kTarBlockSize);
      // A second zero block, or the physical end, ends the archive. A zero block followed by
      // anything else is recorded and stepped over, and the scan reads on from the block after it.
      if (m == 0 || (m == kTarBlockSize && IsZeroBlock(block))) return false;
      FLoneZeroBlock = at;
      FStream->Seek(at + kTarBlockSize, rtl::soBeginning);
      continue;
    }
    // While resynchronising, full blocks that fail LooksLikeTarStart are skipped one at a time. A
    // short final block is still returned, so LoadTarItem reports it as cut short.
    if (FResync && n == kTarBlockSize && !LooksLikeTarStart(block)) continue;
    FResync = false;
    FStream->Seek(at, rtl::soBeginning);
    return true;
  }
}

}  // namespace qelvo::codecs
