/*
 * Decodes xz, zstd and bzip2 data as read-only streams over a source stream, plus a window stream
 * that allows short backward seeks over such a decoder. TArcDecodeFilter::Read calls Produce.
 * TArcStepFilter implements Produce by refilling a 64 KiB input buffer from the source and calling
 * the codec's Decode step until the request is met or the codec reports End. It puts its own
 * source position back before each refill, so others may move the source between reads. A short
 * read ends the filter. Seek restarts at offset 0 and otherwise only moves forward, by decoding
 * and discarding. TArcFilterWindow keeps the recent decoded bytes so that seeks back within FKeep
 * bytes need no restart.
 */
#include "codecs/decode_filter.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "archive/errors.h"
#include "rtl/exceptions.h"

namespace qelvo::codecs {

using namespace archive;

namespace {

// Size of each read from the source, so a decoder sees at most this much input per step.
constexpr size_t kInputSize = 64 * 1024;

// For damage the library names other than a failed check; checksum failures raise EArcZipBadCRC
// instead.
[[noreturn]] void RaiseDamaged(const std::string& cause) { throw EArcZipCorruptedData(cause); }

// A library's decoder stepped over an input buffer of the source's bytes.
class TArcStepFilter : public TArcDecodeFilter {
 protected:
  // FSourcePos starts at FStart, the source position when the filter was made, and advances by
  // each refill.
  explicit TArcStepFilter(rtl::TStream& source)
      : TArcDecodeFilter(source), FSourcePos(FStart), FInput(std::make_unique<uint8_t[]>(kInputSize)) {}

  struct TStep {
    size_t Consumed = 0;
    size_t Produced = 0;
    // Set by Decode; Produce stops its loop once it is true.
    bool End = false;  // no more output can come: the last stream ended with the input
  };
  // One library step over the input buffer (inputEnded: the source has no more bytes).
  virtual TStep Decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool inputEnded) = 0;
  // The decoder as new, for a restart.
  virtual void Reset() = 0;
  // Called by a decoder that ended at bytes starting no other stream: they are ignored,
  // with a warning naming what they follow ("bzip2 stream").
  void IgnoreTrailingBytes(const char* what) { FTrailingAfter = what; }

 private:
  int64_t Produce(uint8_t* out, int64_t count) override;
  void Restart() override;

  int64_t FSourcePos;  // source position after the last read from it
  std::unique_ptr<uint8_t[]> FInput;
  size_t FInputAt = 0, FInputSize = 0;
  bool FInputEnded = false;
  bool FEnded = false;
  const char* FTrailingAfter = nullptr;
};

int64_t TArcStepFilter::Produce(uint8_t* out, int64_t count) {
  int64_t done = 0;
  while (done < count && !FEnded) {
    // The source is read again only when the buffer is used up and no earlier read returned 0 or
    // less; after that, Decode gets inputEnded so it can finish or report a cut stream.
    if (FInputAt == FInputSize && !FInputEnded) {
      // Another user of the shared source may have moved it since the last refill.
      if (FSource.Position() != FSourcePos) FSource.SetPosition(FSourcePos);
      const int64_t got = FSource.Read(FInput.get(), kInputSize);
      FInputAt = 0;
      FInputSize = got > 0 ? static_cast<size_t>(got) : 0;
      FInputEnded = got <= 0;
      FSourcePos += FInputSize;
    }
    // One step asks for at most INT_MAX bytes; a 3 GiB request takes several steps of this loop.
    const size_t want = static_cast<size_t>(std::min<int64_t>(count - done, INT_MAX));
    const TStep step = Decode(FInput.get() + FInputAt, FInputSize - FInputAt, out + done, want, FInputEnded);
    FInputAt += step.Consumed;
    FConsumed += static_cast<int64_t>(step.Consumed);
    done += static_cast<int64_t>(step.Produced);
    FEnded = step.End;
    // An exhausted source and a step that neither consumed, produced nor ended can never progress,
    // so it is a read error instead of an endless loop.
    if (step.Consumed == 0 && step.Produced == 0 && !step.End && FInputEnded) throw rtl::EReadError();
  }
  // Built once, for data ended by ignored trailing bytes. For example, a source of 1000 bytes with
  // FStart 0 and 990 consumed gives "10 bytes after the last bzip2 stream ignored".
  if (FEnded && FTrailingAfter != nullptr && FWarning.empty()) {
    const int64_t count = FSource.Size() - FStart - FConsumed;
    FWarning = std::to_string(count) + " byte" + (count == 1 ? "" : "s") + " after the last " + FTrailingAfter +
               " ignored";
  }
  return done;
}

// FConsumed, FProduced and FWarning are cleared by Seek. The source itself is not moved here; the
// position check in Produce does that on the next read.
void TArcStepFilter::Restart() {
  Reset();
  FSourcePos = FStart;
  FInputAt = FInputSize = 0;
  FInputEnded = FEnded = false;
  FTrailingAfter = nullptr;
}

// --- xz --------------------------------------------------------------------------------

class TXzFilter final : public TArcStepFilter {
 public:
  TXzFilter(rtl::TStream& source, uint64_t memoryLimit) : TArcStepFilter(source), FMemoryLimit(memoryLimit) { Reset(); }
  ~TXzFilter() override { lzma_end(&FStream); }

 protected:
  void Reset() override {
    lzma_end(&FStream);
    FStream = LZMA_STREAM_INIT;
    // LZMA_CONCATENATED decodes back-to-back xz streams as one output. Any setup failure is
    // reported as std::bad_alloc.
    if (lzma_stream_decoder(&FStream, FMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) throw std::bad_alloc();
  }
  TStep Decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool inputEnded) override {
    FStream.next_in = in;
    FStream.avail_in = inSize;
    FStream.next_out = out;
    FStream.avail_out = outSize;
    // LZMA_FINISH once the source is exhausted, so that a truncated stream returns LZMA_BUF_ERROR
    // instead of waiting for more input.
    const lzma_ret r = lzma_code(&FStream, inputEnded ? LZMA_FINISH : LZMA_RUN);
    TStep step{inSize - FStream.avail_in, outSize - FStream.avail_out, r == LZMA_STREAM_END};
    switch (r) {
      case LZMA_OK:
      case LZMA_STREAM_END: return step;
      // A cut stream: with all input given, no progress can be made.
      case LZMA_BUF_ERROR: throw rtl::EReadError();
      // The library's checks (block CRC-32/CRC-64/SHA-256, header and index CRCs) failed.
      case LZMA_DATA_ERROR: throw EArcZipBadCRC();
      // RaiseDamaged never returns, so none of these cases falls through.
      case LZMA_FORMAT_ERROR: RaiseDamaged("not xz data");
      case LZMA_OPTIONS_ERROR: RaiseDamaged("xz options this decoder does not support");
      case LZMA_MEMLIMIT_ERROR: RaiseDamaged("xz dictionary larger than the memory limit");
      case LZMA_MEM_ERROR: throw std::bad_alloc();
      default: RaiseDamaged("xz error " + std::to_string(static_cast<int>(r)));
    }
  }

 private:
  uint64_t FMemoryLimit;
  lzma_stream FStream = LZMA_STREAM_INIT;
};

// --- zstd ------------------------------------------------------------------------------

class TZstdFilter final : public TArcStepFilter {
 public:
  TZstdFilter(rtl::TStream& source, uint64_t memoryLimit)
      : TArcStepFilter(source), FStream(ZSTD_createDStream()), FMemoryLimit(memoryLimit) {
    if (FStream == nullptr) throw std::bad_alloc();
    Reset();
  }
  ~TZstdFilter() override { ZSTD_freeDStream(FStream); }

 protected:
  // The window limit is the largest log from 10 to 31 with 2^log not above the memory limit. For
  // example, a 64 MiB limit gives 26, a 100 MiB limit also gives 26 (128 MiB is too much), and any
  // limit below 2 KiB gives 10.
  void Reset() override {
    ZSTD_DCtx_reset(FStream, ZSTD_reset_session_and_parameters);
    int log = 10;
    while (log < 31 && (uint64_t{1} << (log + 1)) <= FMemoryLimit) ++log;
    ZSTD_DCtx_setParameter(FStream, ZSTD_d_windowLogMax, log);
    FFrameOpen = false;
  }
  TStep Decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool inputEnded) override {
    ZSTD_inBuffer input{in, inSize, 0};
    ZSTD_outBuffer output{out, outSize, 0};
    // With no input and no frame in progress there is nothing to decode, so the library is not
    // called and r is 0.
    const size_t r = inSize == 0 && !FFrameOpen ? 0 : ZSTD_decompressStream(FStream, &output, &input);
    if (ZSTD_isError(r)) {
      switch (ZSTD_getErrorCode(r)) {
        case ZSTD_error_checksum_wrong:
        case ZSTD_error_corruption_detected: throw EArcZipBadCRC();
        case ZSTD_error_prefix_unknown: RaiseDamaged("not zstd data");
        case ZSTD_error_frameParameter_windowTooLarge: RaiseDamaged("zstd window larger than the memory limit");
        case ZSTD_error_memory_allocation: throw std::bad_alloc();
        default: RaiseDamaged(std::string("zstd: ") + ZSTD_getErrorName(r));
      }
    }
    // r == 0: a frame ended and was checked; another may follow in the input.
    FFrameOpen = r != 0;
    TStep step{input.pos, output.pos, false};
    // The data ends only when the source is exhausted, this step used all its input and produced
    // nothing. A frame still open at that point means the last frame was cut.
    if (inputEnded && input.pos == inSize && output.pos == 0) {
      if (FFrameOpen) throw rtl::EReadError();  // the last frame is cut short
      step.End = true;
    }
    return step;
  }

 private:
  ZSTD_DStream* FStream;
  uint64_t FMemoryLimit;
  bool FFrameOpen = false;
};

// --- bzip2 -----------------------------------------------------------------------------

class TBzip2Filter final : public TArcStepFilter {
 public:
  explicit TBzip2Filter(rtl::TStream& source) : TArcStepFilter(source) { Init(); }
  ~TBzip2Filter() override { BZ2_bzDecompressEnd(&FStream); }

 protected:
  void Reset() override {
    BZ2_bzDecompressEnd(&FStream);
    Init();
  }
  TStep Decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, bool inputEnded) override {
    TStep step;
    // Set after BZ_STREAM_END. Up to four bytes, "BZh" and a level digit, decide whether a next
    // stream starts. Fewer than four matching bytes at the end of the buffer are passed on to a
    // fresh decoder.
    if (FBetweenStreams) {
      // Another stream follows when its signature does; anything else ends the data, as
      // bzip2 itself ignores trailing garbage (with a warning).
      if (inSize == 0) return {0, 0, inputEnded};
      static constexpr char kSignature[] = "BZh";
      for (size_t i = 0; i < std::min<size_t>(inSize, 4); ++i) {
        const bool fits = i < 3 ? in[i] == static_cast<uint8_t>(kSignature[i]) : in[i] >= '1' && in[i] <= '9';
        if (!fits) {
          IgnoreTrailingBytes("bzip2 stream");
          return {0, 0, true};
        }
      }
      // A decoder that returned BZ_STREAM_END does not go on, so each further stream gets a new
      // one.
      BZ2_bzDecompressEnd(&FStream);
      Init();
    }
    FStream.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    // libbz2 counts in unsigned int, so larger buffers are clipped. What is left over is offered
    // again in the next step.
    FStream.avail_in = static_cast<unsigned>(std::min<size_t>(inSize, UINT_MAX));
    FStream.next_out = reinterpret_cast<char*>(out);
    FStream.avail_out = static_cast<unsigned>(std::min<size_t>(outSize, UINT_MAX));
    const int r = BZ2_bzDecompress(&FStream);
    step.Consumed = inSize - FStream.avail_in;
    step.Produced = outSize - FStream.avail_out;
    // End stays false here; the next call sees FBetweenStreams and decides whether another stream
    // follows.
    if (r == BZ_STREAM_END) {
      FBetweenStreams = true;
      return step;
    }
    if (r == BZ_DATA_ERROR) throw EArcZipBadCRC();
    if (r == BZ_DATA_ERROR_MAGIC) RaiseDamaged("not bzip2 data");
    if (r == BZ_MEM_ERROR) throw std::bad_alloc();
    if (r < 0) RaiseDamaged("bzip2 error " + std::to_string(r));
    // All remaining input of an exhausted source used with no output means the stream was cut
    // short.
    if (inputEnded && step.Consumed == inSize && step.Produced == 0) throw rtl::EReadError();  // cut short
    return step;
  }

 private:
  void Init() {
    FStream = bz_stream{};
    // Arguments 0, 0: no verbose output and not the small-memory mode. Any failure is reported as
    // std::bad_alloc.
    if (BZ2_bzDecompressInit(&FStream, 0, 0) != BZ_OK) throw std::bad_alloc();
    FBetweenStreams = false;
  }
  bz_stream FStream{};
  bool FBetweenStreams = false;
};

}  // namespace

// --- The filter stream -----------------------------------------------------------------

TArcDecodeFilter::TArcDecodeFilter(rtl::TStream& source) : FSource(source), FStart(source.Position()) {}

TArcDecodeFilter::~TArcDecodeFilter() = default;

// After one short read, FEnded makes every later read return 0 without calling Produce, until Seek
// restarts.
int64_t TArcDecodeFilter::Read(void* buffer, int64_t count) {
  if (FEnded || count <= 0) return 0;
  const int64_t done = Produce(static_cast<uint8_t*>(buffer), count);
  FEnded = done < count;
  FProduced += done;
  return done;
}

int64_t TArcDecodeFilter::Write(const void*, int64_t) { throw EArcBadStream(); }

// Only soCurrent and soBeginning set a target. Any other origin leaves -1, which is below
// FProduced and raises.
int64_t TArcDecodeFilter::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  int64_t target = -1;
  if (origin == rtl::soCurrent) target = FProduced + offset;
  if (origin == rtl::soBeginning) target = offset;
  // A target of 0 with nothing produced yet falls through: the loop below has nothing to skip.
  if (target == 0 && FProduced > 0) {
    Restart();
    FConsumed = FProduced = 0;
    FEnded = false;
    FWarning.clear();
    return 0;
  }
  if (target < FProduced) throw EArcBadStream();
  uint8_t discard[16384];
  while (FProduced < target) {
    // Data that ends before the target raises EReadError.
    if (Read(discard, std::min<int64_t>(target - FProduced, sizeof discard)) == 0) throw rtl::EReadError();
  }
  return FProduced;
}

std::unique_ptr<TArcDecodeFilter> CreateXzFilter(rtl::TStream& source, uint64_t memoryLimit) {
  return std::make_unique<TXzFilter>(source, memoryLimit);
}

std::unique_ptr<TArcDecodeFilter> CreateZstdFilter(rtl::TStream& source, uint64_t memoryLimit) {
  return std::make_unique<TZstdFilter>(source, memoryLimit);
}

std::unique_ptr<TArcDecodeFilter> CreateBzip2Filter(rtl::TStream& source) {
  return std::make_unique<TBzip2Filter>(source);
}

// Copies until a read returns 0 and answers the number of bytes copied.
int64_t CopyFilter(TArcDecodeFilter& filter, rtl::TStream& dest) {
  constexpr int64_t kPiece = 64 * 1024;
  auto buffer = std::make_unique<uint8_t[]>(kPiece);
  int64_t total = 0;
  for (;;) {
    const int64_t n = filter.Read(buffer.get(), kPiece);
    if (n <= 0) return total;
    dest.WriteBuffer(buffer.get(), n);
    total += n;
  }
}

// FKeep is how many decoded bytes behind the position stay available for a seek back without
// restarting.
TArcFilterWindow::TArcFilterWindow(std::unique_ptr<TArcDecodeFilter> filter, int64_t keep)
    : FFilter(std::move(filter)), FKeep(keep) {}

bool TArcFilterWindow::Fill() {
  if (FEnded) return false;
  constexpr size_t kStep = 64 * 1024;
  const size_t kept = FKept.size();
  // Only the last FKeep bytes need to stay; the rest goes before the buffer grows.
  if (static_cast<int64_t>(kept) >= 2 * FKeep && FPosition - FKeptFrom >= FKeep) {
    const size_t drop =
        static_cast<size_t>(std::min<int64_t>(FPosition - FKeptFrom, static_cast<int64_t>(kept)) - FKeep);
    FKept.erase(FKept.begin(), FKept.begin() + static_cast<std::ptrdiff_t>(drop));
    FKeptFrom += static_cast<int64_t>(drop);
  }
  const size_t at = FKept.size();
  FKept.resize(at + kStep);
  int64_t n = 0;
  try {
    n = FFilter->Read(FKept.data() + at, static_cast<int64_t>(kStep));
  } catch (...) {
    FKept.resize(at);
    FFailed = std::current_exception();
    throw;
  }
  FKept.resize(at + static_cast<size_t>(n));
  if (n == 0) FEnded = true;
  return n > 0;
}

int64_t TArcFilterWindow::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t keptEnd = FKeptFrom + static_cast<int64_t>(FKept.size());
    if (FPosition >= keptEnd) {
      // A large read goes straight through once nothing kept is behind it.
      if (count - done > FKeep && FPosition == keptEnd && !FEnded) {
        FKept.clear();
        int64_t n = 0;
        try {
          n = FFilter->Read(out + done, count - done - FKeep);
        } catch (...) {
          FFailed = std::current_exception();
          throw;
        }
        if (n == 0) FEnded = true;
        FPosition += n;
        FKeptFrom = FPosition;
        done += n;
        // A read of 0 bytes means the data ended; done stays short of count.
        if (n == 0) break;
        continue;
      }
      if (!Fill()) break;
      continue;
    }
    const int64_t n = std::min(count - done, keptEnd - FPosition);
    std::memcpy(out + done, FKept.data() + (FPosition - FKeptFrom), static_cast<size_t>(n));
    FPosition += n;
    done += n;
  }
  return done;
}

int64_t TArcFilterWindow::Write(const void*, int64_t) { throw EArcBadStream(); }

// The decoded size is not known ahead, so the largest value stands for it.
int64_t TArcFilterWindow::Size() { return INT64_MAX; }

int64_t TArcFilterWindow::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  int64_t target = -1;
  if (origin == rtl::soCurrent) target = FPosition + offset;
  if (origin == rtl::soBeginning) target = offset;
  if (target < 0) throw EArcBadStream();
  // A target before the kept bytes cannot be reached backwards, so the filter restarts from 0 and
  // decodes forward again.
  if (target < FKeptFrom) {
    FFilter->Seek(0, rtl::soBeginning);
    FKept.clear();
    FKeptFrom = FPosition = 0;
    FEnded = false;
  }
  while (target > FKeptFrom + static_cast<int64_t>(FKept.size())) {
    FPosition = FKeptFrom + static_cast<int64_t>(FKept.size());
    // Data that ends before the target leaves the position at the end of the data and answers
    // that, below the target.
    if (!Fill()) return FPosition;
  }
  FPosition = target;
  return FPosition;
}

}  // namespace qelvo::codecs
