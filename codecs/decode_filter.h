#pragma once
// Decompression filters: read-only streams that decode a source stream from where it
// stood when the filter was made, the one small interface every compressed type is read
// through (a format reads its content from a filter as from any stream). A filter
// decodes every stream (member, frame) that follows the first one, as the format's own
// tool does, and stops at the end of the source; data that ends inside a stream raises
// EReadError, damaged data the archive error of a failed check (EArcZipBadCRC), so that
// the same damage reads the same whatever the container.
//
// Only forward movement is possible: Seek to the current position answers it, a forward
// Seek decodes and discards, a Seek to 0 from the beginning starts over; anything else
// raises EArcBadStream. The source may be moved by someone else between two reads.
#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/stream.h"

namespace qelvo::codecs {

class TArcDecodeFilter : public rtl::TStream {
 public:
  ~TArcDecodeFilter() override;
  TArcDecodeFilter(const TArcDecodeFilter&) = delete;
  TArcDecodeFilter& operator=(const TArcDecodeFilter&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  // Bytes of source the decoder has taken so far.
  int64_t SourceConsumed() const { return FConsumed; }
  // The data ended before the source did: bytes after the last stream that start no
  // other were ignored (as the format's own tool ignores them, with a warning).
  bool TrailingBytesIgnored() const { return FTrailing; }

 protected:
  explicit TArcDecodeFilter(rtl::TStream& source);

  struct TStep {
    size_t Consumed = 0;
    size_t Produced = 0;
    bool End = false;  // no more output can come: the last stream ended with the input
  };
  // One library step over the input buffer (inputEnded: the source has no more bytes).
  virtual TStep Decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool inputEnded) = 0;
  // The decoder as new, for a restart.
  virtual void Reset() = 0;
  // Called by a decoder that ended at bytes it does not take for another stream.
  void IgnoreTrailingBytes() { FTrailing = true; }

 private:
  rtl::TStream& FSource;
  int64_t FStart;      // where the compressed data begins in the source
  int64_t FSourcePos;  // source position after the last read from it
  int64_t FConsumed = 0;
  int64_t FProduced = 0;
  std::unique_ptr<uint8_t[]> FInput;
  size_t FInputAt = 0, FInputSize = 0;
  bool FInputEnded = false;
  bool FEnded = false;
  bool FTrailing = false;
};

// xz (liblzma): concatenated streams and stream padding, every check type the library
// knows. memoryLimit bounds the decoder's dictionary (a file asking for more fails).
std::unique_ptr<TArcDecodeFilter> CreateXzFilter(rtl::TStream& source, uint64_t memoryLimit = uint64_t{1} << 30);
// zstd (libzstd): every frame, skippable frames skipped; a frame's content checksum, when
// it has one, is checked. The window is bounded as memoryLimit says.
std::unique_ptr<TArcDecodeFilter> CreateZstdFilter(rtl::TStream& source, uint64_t memoryLimit = uint64_t{1} << 30);
// bzip2 (libbz2): every stream of a multi-stream file (as pbzip2 and bzip2 itself write).
std::unique_ptr<TArcDecodeFilter> CreateBzip2Filter(rtl::TStream& source);

// A filter read by a format that steps back a little: the last bytes read stay at hand
// (at least keep bytes, a tar's header chain), so a Seek back inside them costs nothing;
// a Seek further back starts the filter over. A Seek past the end stands at the end. Size
// is unknown before the end and answers INT64_MAX.
class TArcFilterWindow : public rtl::TStream {
 public:
  explicit TArcFilterWindow(std::unique_ptr<TArcDecodeFilter> filter, int64_t keep = int64_t{1} << 20);
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  int64_t Size() override;
  // The first position a Seek reaches without starting over.
  int64_t KeptFrom() const { return FKeptFrom; }
  int64_t SourceConsumed() const { return FFilter->SourceConsumed(); }
  // The filter raised an error: what follows cannot be decoded.
  bool Failed() const { return FFailed; }

 private:
  // Decodes more into the kept bytes; false at the end.
  bool Fill();

  std::unique_ptr<TArcDecodeFilter> FFilter;
  int64_t FKeep;
  std::vector<uint8_t> FKept;  // decoded bytes [FKeptFrom, FKeptFrom + size)
  int64_t FKeptFrom = 0;
  int64_t FPosition = 0;
  bool FEnded = false;
  bool FFailed = false;
};

// Decodes everything a filter gives into dest; answers the byte count.
int64_t CopyFilter(TArcDecodeFilter& filter, rtl::TStream& dest);

}  // namespace qelvo::codecs
