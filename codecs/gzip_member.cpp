/*
 * Reads gzip member headers into items and supplies the filter that decodes a file's members one
 * after another. LoadGzHeader reads the 10 fixed bytes, then the optional fields in flag order:
 * extra field (0x04), name (0x08), comment (0x10), header CRC (0x02). In TGzipFilter, Produce
 * starts each member with StartMember, which reads a header and makes an inflater, and reads from
 * that inflater until it returns short. FinishMember then checks the 8-byte tail before the next
 * member starts. Bytes after the last member go to PassTrailingBytes.
 */
#include "codecs/gzip_member.h"

#include <memory>
#include <string>

#include "archive/dos_time.h"
#include "archive/errors.h"
#include "archive/stream_reads.h"
#include "archive/zip_names.h"
#include "codecs/decode_filter.h"
#include "codecs/inflate.h"
#include "codecs/tar_header.h"
#include "rtl/byte_order.h"
#include "rtl/exceptions.h"

namespace qelvo::codecs {

using namespace archive;

namespace {

// A NUL-terminated string read in pieces; the stream is left just behind the NUL.
std::string ReadZeroTerminated(rtl::TStream& stream) {
  std::string text;
  char piece[1023];
  for (;;) {
    const int64_t n = stream.Read(piece, sizeof piece);
    if (n <= 0) throw rtl::EReadError();
    const std::string_view got(piece, static_cast<size_t>(n));
    const size_t nul = got.find('\0');
    if (nul != std::string_view::npos) {
      text.append(got.substr(0, nul));
      // The piece is n bytes long with the NUL at index nul, so this step back leaves the stream
      // just past the NUL. For example, with n = 1023 and nul = 4 it moves by -1018, which lands 5
      // bytes into the piece.
      stream.Seek(static_cast<int64_t>(nul) + 1 - n, rtl::soCurrent);
      return text;
    }
    text.append(got);
  }
}

bool ReadFixedHeader(TArcGzHeader& h, rtl::TStream& stream) {
  uint8_t b[10];
  stream.ReadBuffer(b, 10);
  h.ID1 = b[0], h.ID2 = b[1], h.CompMethod = b[2], h.Flags = b[3];
  h.ModTime = rtl::GetLe32(b + 4);
  h.XtraFlags = b[8], h.OS = b[9];
  return h.Valid();
}

}  // namespace

TArcGzFileSystem TArcGzHeader::FileSystem() const {
  // OS codes 0..18 map to the enum in its order; 255 gives osUnknown and any other value gives
  // osUndefined.
  if (OS <= 18) return static_cast<TArcGzFileSystem>(OS);
  return OS == 255 ? osUnknown : osUndefined;
}

rtl::TDateTime TArcGzipItem::LastModTimeAsDateTime() const { return UnixTimeToLocal(FGZHeader.ModTime); }

uint16_t TArcGzipItem::LastModFileDate() const { return DateTimeToDosStamp(LastModTimeAsDateTime()).Date; }

uint16_t TArcGzipItem::LastModFileTime() const { return DateTimeToDosStamp(LastModTimeAsDateTime()).Time; }

bool LoadGzHeader(TArcGzipItem& item, rtl::TStream& stream) {
  if (!ReadFixedHeader(item.FGZHeader, stream)) return false;
  const uint8_t flags = item.FGZHeader.Flags;
  item.FExtraField.Clear();
  if (flags & 0x04) {
    uint8_t len[2];
    stream.ReadBuffer(len, 2);
    const int64_t size = rtl::GetLe16(len);
    // The declared length is checked against the bytes left, so a length running past the file's
    // end raises EReadError before anything is loaded.
    if (stream.Size() - stream.Position() < size) throw rtl::EReadError();
    item.FExtraField.LoadFromStream(stream, size);
  }
  item.FRawFileName.clear();
  item.FFileComment.clear();
  if (flags & 0x08) item.FRawFileName = ReadZeroTerminated(stream);
  // Only a clear name flag gives "unknown"; a set flag with an empty stored name decodes to an
  // empty name.
  item.SetFileName(item.FRawFileName.empty() && !(flags & 0x08) ? "unknown" : DecodeRawName(item.FRawFileName));
  if (flags & 0x10) item.FFileComment = ReadZeroTerminated(stream);
  if (flags & 0x02) stream.Seek(2, rtl::soCurrent);
  // This counts everything from the header's end up to the file's last 8 bytes, so it spans any
  // later members as well.
  item.SetCompressedSize(stream.Size() - stream.Position() - 8);
  std::string disk = item.FileName();
  for (char& c : disk)
    if (c == '/') c = '\\';
  item.SetDiskFileName(disk);
  item.SetAction(aaNone);
  item.SetTagged(false);
  return true;
}

namespace {

// The members one after another, each through its own Inflate and checked against its
// tail before the next one starts.
class TGzipFilter final : public TArcDecodeFilter {
 public:
  explicit TGzipFilter(rtl::TStream& source) : TArcDecodeFilter(source), FSourcePos(FStart) {}

 private:
  int64_t Produce(uint8_t* out, int64_t count) override;
  void Restart() override {
    FInflater.reset();
    FSourcePos = FStart;
    FMembers = 0;
    FEnded = false;
  }
  // Reads the next member's header; false when no member follows.
  bool StartMember();
  void FinishMember();
  // What follows the last member: zeros (padding) pass silently, anything else with a
  // warning, as gzip has it.
  void PassTrailingBytes(int64_t at);

  std::unique_ptr<TArcInflater> FInflater;
  int64_t FSourcePos;  // where this filter left the source
  int FMembers = 0;
  bool FEnded = false;
};

int64_t TGzipFilter::Produce(uint8_t* out, int64_t count) {
  // The source may have been moved since the last call, so decoding resumes from where this filter
  // left it.
  if (FSource.Position() != FSourcePos) FSource.SetPosition(FSourcePos);
  int64_t done = 0;
  while (done < count && !FEnded) {
    if (!FInflater && !StartMember()) {
      FEnded = true;
      break;
    }
    done += FInflater->Read(out + done, count - done);
    // A short read means this member's deflate data has ended, so its tail is checked and the loop
    // starts the next member.
    if (done < count) FinishMember();
  }
  FSourcePos = FSource.Position();
  FConsumed = FSourcePos - FStart;
  return done;
}

bool TGzipFilter::StartMember() {
  const int64_t at = FSource.Position();
  TArcGzipItem header;
  // The first member must be valid; for later members, a bad header only ends the members.
  if (FMembers == 0) {
    if (!LoadGzHeader(header, FSource)) throw EArcGzipInvalid();
  } else {
    // Another member starts only where a whole member header does (its magic and
    // method); a header cut short is a member cut short.
    uint8_t head[3];
    const int64_t got = ReadUpTo(FSource, head, 3);
    // Zero bytes left right after a tail means the file ends cleanly.
    if (got == 0) return false;
    // Rewinding lets LoadGzHeader read the header from its start.
    FSource.SetPosition(at);
    if (got < 3 || head[0] != 31 || head[1] != 139 || head[2] != 8 || !LoadGzHeader(header, FSource)) {
      PassTrailingBytes(at);
      return false;
    }
  }
  FInflater = std::make_unique<TArcInflater>(FSource);
  return true;
}

void TGzipFilter::FinishMember() {
  FInflater->RestorePosition();
  uint8_t tail[8];
  FSource.ReadBuffer(tail, 8);
  if (FInflater->Crc32() != rtl::GetLe32(tail)) throw EArcZipBadCRC();  // the same words as every format's check
  // The size is compared modulo 2^32, as the tail holds only 32 bits: 5368709120 bytes produced
  // compare as 1073741824.
  if (static_cast<uint32_t>(FInflater->Produced()) != rtl::GetLe32(tail + 4)) throw EArcGzipBadFileSize();
  FInflater.reset();
  // After the first member is counted, later headers take the lenient path in StartMember.
  ++FMembers;
}

void TGzipFilter::PassTrailingBytes(int64_t at) {
  FSource.SetPosition(at);
  bool zeros = true;
  int64_t count = 0;
  uint8_t piece[16384];
  for (int64_t n; (n = FSource.Read(piece, sizeof piece)) > 0;) {
    // Once a nonzero byte is seen, scanning stops but count still sums every byte, so the warning
    // reports them all (3 bytes gives "3 bytes after the last gzip member ignored").
    for (int64_t i = 0; zeros && i < n; ++i) zeros = piece[i] == 0;
    count += n;
  }
  if (!zeros)
    FWarning = std::to_string(count) + " byte" + (count == 1 ? "" : "s") + " after the last gzip member ignored";
}

}  // namespace

std::unique_ptr<TArcDecodeFilter> CreateGzipFilter(rtl::TStream& source) {
  return std::make_unique<TGzipFilter>(source);
}

}  // namespace qelvo::codecs
