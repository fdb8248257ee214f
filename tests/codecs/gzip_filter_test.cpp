// The gzip filter: our Inflate in its pull form, stopped and resumed at every read size,
// member after member, each checked against its tail; what follows the last member.
#include <gtest/gtest.h>

#include <memory>

#include "archive/errors.h"
#include "codec_test_support.h"
#include "codecs/decode_filter.h"
#include "rtl/byte_order.h"
#include "rtl/exceptions.h"

namespace qelvo::codecs::test {
namespace {

// Returns aValue as four little-endian bytes, the byte order of gzip's CRC-32 and size fields; for
// example 0x01020304 gives 04 03 02 01.
Bytes Le32(uint32_t aValue) {
  Bytes b(4, '\0');
  rtl::PutLe32(reinterpret_cast<uint8_t*>(b.data()), aValue);
  return b;
}

// One member around raw Deflate data, with the tail of aData.
Bytes GzipMember(const Bytes& aData, const Bytes& aPacked) {
  // A fixed 10-byte gzip header with no flags set, so the Deflate data follows it directly; the
  // 8-byte tail is the CRC-32 of aData, then its size modulo 2^32.
  return Bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + aPacked + Le32(ZlibCrc32(aData)) +
         Le32(static_cast<uint32_t>(aData.size()));
}

// Builds a single member from RawDeflate's output at the given zlib level and strategy.
Bytes Gzip(const Bytes& aData, int aLevel = 6, int aStrategy = Z_DEFAULT_STRATEGY) {
  return GzipMember(aData, RawDeflate(aData, aLevel, aStrategy));
}

// Failure stays empty when reading ends cleanly; otherwise it holds a short label or the inflate
// cause.
struct FilterRun {
  Bytes Output;
  std::string Warning;
  std::string Failure;  // what ended the reading, if not the end
};

FilterRun ReadGzip(rtl::TStream& aSource, int64_t aPiece) {
  FilterRun run;
  const std::unique_ptr<TArcDecodeFilter> filter = CreateGzipFilter(aSource);
  std::string piece(static_cast<size_t>(aPiece), '\0');
  try {
    // The loop ends only when Read returns 0 or less; a positive count smaller than aPiece does
    // not stop it.
    for (int64_t n; (n = filter->Read(piece.data(), aPiece)) > 0;) run.Output.append(piece, 0, static_cast<size_t>(n));
  } catch (const archive::EArcZipBadCRC&) {
    run.Failure = "crc";
  } catch (const archive::EArcGzipBadFileSize&) {
    run.Failure = "size";
  } catch (const archive::EArcGzipInvalid&) {
    run.Failure = "not gzip";
  } catch (const rtl::EReadError&) {
    run.Failure = "cut short";
  } catch (const EArcInflateError& e) {
    run.Failure = e.InternalCause;
  }
  // The warning is read after the loop whether or not an exception ended it.
  run.Warning = filter->Warning();
  return run;
}

FilterRun ReadGzip(const Bytes& aFile, int64_t aPiece) {
  rtl::TMemoryStream source;
  Load(source, aFile);
  return ReadGzip(source, aPiece);
}

// Window-sized stops fall inside stored blocks (random data), inside Huffman blocks and
// between them, at every read size.
TEST(GzipFilter, DecodesWhatZlibWroteAtEveryReadSize) {
  struct Sample {
    const char* Name;
    Bytes Data;
    int Level;
    int Strategy;
  };
  // Random data gives stored blocks, level 0 gives only stored blocks, Z_FIXED gives fixed-code
  // blocks and zeros give long matches.
  const Sample samples[] = {
      {"text", TextBytes(3000000, 41), 6, Z_DEFAULT_STRATEGY},
      {"random (stored blocks)", RandomBytes(1500000, 42), 6, Z_DEFAULT_STRATEGY},
      {"level 0", TextBytes(700000, 43), 0, Z_DEFAULT_STRATEGY},
      {"fixed blocks", RepetitiveBytes(900000, 44), 6, Z_FIXED},
      {"zeros (long matches)", Bytes(5000000, '\0'), 9, Z_DEFAULT_STRATEGY},
      {"empty", "", 6, Z_DEFAULT_STRATEGY},
  };
  for (const Sample& s : samples) {
    const Bytes file = Gzip(s.Data, s.Level, s.Strategy);
    // The read size 8 << 20 (8388608) exceeds every sample's length, so one read can return a
    // whole output.
    for (const int64_t piece : {int64_t{7}, int64_t{4096}, int64_t{300000}, int64_t{8} << 20}) {
      SCOPED_TRACE(std::string(s.Name) + ", read size " + std::to_string(piece));
      const FilterRun run = ReadGzip(file, piece);
      EXPECT_EQ(run.Failure, "");
      // EXPECT_TRUE on == keeps a failure from printing megabytes of data.
      EXPECT_TRUE(run.Output == s.Data);
      EXPECT_EQ(run.Warning, "");
    }
  }
}

TEST(GzipFilter, MembersTailsAndWhatFollows) {
  const Bytes a = TextBytes(400000, 51);
  const Bytes b = RandomBytes(300000, 52);
  const Bytes one = Gzip(a);
  Bytes badCrc = one;
  // Flips bit 0 of the tail's first byte, which is the low byte of the CRC-32.
  badCrc[badCrc.size() - 8] ^= 1;
  Bytes badSize = one;
  // Flips bit 0 of the size's high byte; for 400000 that byte is 0, so the size grows by 2^24.
  badSize[badSize.size() - 1] ^= 1;
  struct Case {
    const char* Name;
    Bytes File;
    Bytes Output;  // compared when the reading did not fail
    const char* Failure;
    const char* Warning;
  };
  // Trailing zeros count as padding and give no warning. Other trailing bytes give a warning with
  // their count. A next header cut short is an error.
  const Case cases[] = {
      {"members, an empty one between", one + Gzip("") + Gzip(b), a + b, "", ""},
      {"zeros after the last member (padding)", one + Bytes(3000, '\0'), a, "", ""},
      {"junk after the last member", one + "JUNK", a, "", "4 bytes after the last gzip member ignored"},
      {"a magic with another method", one + Bytes("\x1f\x8b\x09\x00xyz", 7), a, "",
       "7 bytes after the last gzip member ignored"},
      {"one stray byte", one + "\x1f", a, "", "1 byte after the last gzip member ignored"},
      {"the next member's header cut short", one + Bytes("\x1f\x8b\x08\x00\x00", 5), "", "cut short", ""},
      {"the tail cut short", one.substr(0, one.size() - 3), "", "cut short", ""},
      {"the data cut short", one.substr(0, one.size() / 2), "",
       "no more compressed data in stream [TArcDfInBitStream.DiscardBits]", ""},
      {"a wrong CRC-32", badCrc, "", "crc", ""},
      {"a wrong size", badSize, "", "size", ""},
      {"the second member's CRC-32", one + badCrc, "", "crc", ""},
      {"not gzip", "PK\x03\x04 and more bytes than a header", "", "not gzip", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const FilterRun run = ReadGzip(c.File, 65536);
    EXPECT_EQ(run.Failure, c.Failure);
    // Output is checked only for cases that did not fail.
    if (*c.Failure == '\0') {
      EXPECT_TRUE(run.Output == c.Output);
    }
    EXPECT_EQ(run.Warning, c.Warning);
  }
}

// The source is shared: whoever moves it between two reads does not disturb the filter.
// Seek(0) starts over, a forward Seek decodes and skips.
TEST(GzipFilter, SharedSourceRestartAndSkip) {
  const Bytes a = TextBytes(900000, 61);
  const Bytes b = RandomBytes(200000, 62);
  const Bytes whole = a + b;
  rtl::TMemoryStream source;
  Load(source, Bytes("prefix") + Gzip(a) + Gzip(b));
  // The filter starts at offset 6, just past "prefix".
  source.SetPosition(6);
  const std::unique_ptr<TArcDecodeFilter> filter = CreateGzipFilter(source);
  Bytes out;
  std::string piece(100000, '\0');
  for (int64_t n; (n = filter->Read(piece.data(), 100000)) > 0;) {
    out.append(piece, 0, static_cast<size_t>(n));
    // Moving the shared source between reads must not change what the next Read returns.
    source.SetPosition(1);
  }
  EXPECT_TRUE(out == whole);
  // Consumed bytes equal both members in full, not counting the prefix.
  EXPECT_EQ(filter->SourceConsumed(), source.Size() - 6);

  EXPECT_EQ(filter->Seek(0, rtl::soBeginning), 0);
  // The forward seek decodes and discards 700000 bytes. The next read then returns bytes 700000 to
  // 799999 of the whole output, all of which lie within a.
  EXPECT_EQ(filter->Seek(700000, rtl::soCurrent), 700000);
  const int64_t n = filter->Read(piece.data(), 100000);
  EXPECT_EQ(n, 100000);
  EXPECT_TRUE(piece == whole.substr(700000, 100000));
}

}  // namespace
}  // namespace qelvo::codecs::test
