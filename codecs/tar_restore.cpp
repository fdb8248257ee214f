// The tar members that are more than a copy of their data: sparse files, hard links and
// symbolic links. Kept apart from the header walk and the extraction loop: each is one
// function over one member.
#include <algorithm>
#include <memory>

#include "archive/errors.h"
#include "archive/links.h"
#include "archive/stream_reads.h"
#include "codecs/tar_archive.h"
#include "platform/file_stream.h"

namespace qelvo::codecs {

using namespace archive;

namespace {

[[noreturn]] void RaiseDamaged(const std::string& why) { throw EArcTarException(why, kArcTarInvalid); }

// A member name as tar compares them: without a leading "./" or "/", separators alike.
std::string MemberKey(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

// Pax sparse 1.0: the map opens the data as decimal lines (the count, then offset and
// size per fragment), padded to whole blocks. Answers the bytes it took.
int64_t ReadSparseMapFromData(rtl::TStream& in, int64_t available, std::vector<TArcTarSparseSegment>& map) {
  std::string text;
  int64_t consumed = 0;
  std::vector<int64_t> numbers;
  int64_t count = -1;
  size_t at = 0;
  while (count < 0 || static_cast<int64_t>(numbers.size()) < 2 * count) {
    const size_t newline = text.find('\n', at);
    if (newline == std::string::npos) {
      if (consumed + kTarBlockSize > std::min(available, kMaxExtensionData))
        RaiseDamaged("the sparse map in the data does not end");
      char block[kTarBlockSize];
      if (ReadUpTo(in, block, kTarBlockSize) != kTarBlockSize)
        RaiseDamaged("the archive ends inside the member's data");
      consumed += kTarBlockSize;
      text.append(block, kTarBlockSize);
      continue;
    }
    int64_t v = 0;
    if (newline == at || newline - at > 19) RaiseDamaged("the sparse map in the data does not parse");
    for (size_t i = at; i < newline; ++i) {
      if (text[i] < '0' || text[i] > '9') RaiseDamaged("the sparse map in the data does not parse");
      v = v * 10 + (text[i] - '0');
    }
    at = newline + 1;
    if (count < 0) {
      if (v > kMaxExtensionData / 4) RaiseDamaged("the sparse map in the data is too long");
      count = v;
    } else {
      numbers.push_back(v);
    }
  }
  map.clear();
  for (size_t i = 0; i < numbers.size(); i += 2) map.push_back({numbers[i], numbers[i + 1]});
  return consumed;
}

void WriteZeros(rtl::TStream& out, int64_t count) {
  static const uint8_t kZeros[64 * 1024] = {};
  while (count > 0) {
    const int64_t n = std::min<int64_t>(count, sizeof kZeros);
    out.WriteBuffer(kZeros, n);
    count -= n;
  }
}

}  // namespace

int TArcTarArchive::HardLinkTarget(int index) {
  const TArcTarItemRec& rec = Items(index)->FTarItem;
  const std::string key = MemberKey(rec.LinkName);
  for (int j = index - 1; j >= 0; --j) {
    const TArcTarItemRec& other = Items(j)->FTarItem;
    if (MemberKey(other.Name) != key) continue;
    if (other.Kind == tkFile || other.Kind == tkSparse || other.Kind == tkHardLink) return j;
    return -1;  // the latest member of that name is what the link means
  }
  return -1;
}

void TArcTarArchive::WriteContent(int index, rtl::TStream& stream, THoles holes) {
  TArcTarItem& item = *Items(index);
  const TArcTarItemRec& rec = item.FTarItem;
  CheckItemUsable(index);
  if (rec.Kind == tkHardLink && rec.DataSize == 0) {
    const int target = HardLinkTarget(index);
    if (target < 0)
      RaiseDamaged("the hard link's target \"" + rec.LinkName + "\" is not an earlier member of the archive");
    return WriteContent(target, stream, holes);
  }
  const bool sparse = rec.Kind == tkSparse;
  if (!sparse && !TarFlagCarriesData(rec.LinkFlag) && rec.Kind != tkHardLink) return;
  if (sparse && rec.RealSize - rec.Size > FMaxSparseHoles)
    throw EArcTarException("the sparse file declares " + std::to_string(rec.RealSize - rec.Size) +
                               " bytes of holes, more than the limit of " + std::to_string(FMaxSparseHoles) +
                               " bytes (MaxSparseHoles)",
                           kArcTarInvalid);
  EnsureItemReachable(item);
  FStream->Seek(rec.StreamPosition + kTarBlockSize * static_cast<int64_t>(rec.FileHeaderCount), rtl::soBeginning);
  if (!sparse) return CopyTarData(*FStream, stream, rec.DataSize);

  std::vector<TArcTarSparseSegment> mapInData;
  const std::vector<TArcTarSparseSegment>* map = &rec.SparseMap;
  int64_t stored = rec.Size;
  if (rec.SparseMapInData) {
    stored -= ReadSparseMapFromData(*FStream, rec.Size, mapInData);
    if (const std::string why = CheckSparseMap(mapInData, rec.RealSize, stored); !why.empty()) RaiseDamaged(why);
    map = &mapInData;
  }
  // Fragments in order; what lies between them is holes.
  const bool gaps = holes == hoSeek && dynamic_cast<platform::TFileStream*>(&stream) != nullptr;
  int64_t written = 0;
  for (const TArcTarSparseSegment& s : *map) {
    if (holes == hoWrite || (holes == hoSeek && !gaps)) WriteZeros(stream, s.Offset - written);
    if (gaps) stream.Seek(s.Offset, rtl::soBeginning);
    CopyTarData(*FStream, stream, s.Size);
    written = s.Offset + s.Size;
  }
  if (holes == hoWrite || (holes == hoSeek && !gaps)) WriteZeros(stream, rec.RealSize - written);
  if (gaps) stream.SetSize(rec.RealSize);
}

void TArcTarArchive::ExtractSymbolicLink(int index, const std::string& useName) {
  const TArcTarItemRec& rec = Items(index)->FTarItem;
  WriteSymbolicLink(BaseDirectory(), useName, rec.LinkName, [&](const std::string& resolved, rtl::TStream& file) {
    // No link can be made here: the member the link names, when the archive holds it.
    std::string key = resolved;
    std::replace(key.begin(), key.end(), '\\', '/');
    for (int j = index - 1; j >= 0; --j) {
      const TArcTarItemRec& other = Items(j)->FTarItem;
      if (MemberKey(other.Name) != key) continue;
      if (other.Kind == tkFile || other.Kind == tkSparse || other.Kind == tkHardLink)
        return WriteContent(j, file, hoWrite);
      break;
    }
    throw rtl::EInOutError(
        "no link can be made here and the archive holds no file \"" + key + "\" to copy in its place", 0);
  });
}

}  // namespace qelvo::codecs
