/*
 * Decodes raw Deflate or Deflate64 data in two forms that share the block routines below. Inflate
 * pushes a whole stream: it reads each block's 3-bit header and passes the block to the stored,
 * fixed or dynamic routine, which writes into a TArcDfOutputWindow over aDest, until the final
 * block. TArcInflater pulls: DecodeMore runs a small state machine (header, stored, Huffman, done)
 * that stops whenever the window is full. It keeps the remaining stored length, the last-block
 * flag and the block's tables, so the next Read resumes inside the block. Dynamic blocks first
 * read a code-length tree, then the literal/length and distance code lengths through
 * ReadLitDistCodeLengths.
 */
#include "codecs/inflate.h"

#include <algorithm>
#include <memory>

#include "codecs/deflate_fast_table.h"
#include "rtl/byte_order.h"

namespace qelvo::codecs {
namespace {

// HLIT + HDIST at most, plus the longest repeat that may run past them.
constexpr int kCodeLengthRoom = 286 + 32 + 138;

}  // namespace

// Skips to the byte boundary and reads LEN and its one's complement NLEN as little-endian 16-bit
// values. It then copies LEN bytes unchanged into the window, never more per read than the
// window's Room.
void InflateStoredBlock(TArcDfInBitStream& aBits, TArcDfOutputWindow& aWindow) {
  aBits.AlignToByte();
  uint8_t header[4];
  aBits.ReadBuffer(header, 4);
  const int len = rtl::GetLe16(header);
  const int nlen = rtl::GetLe16(header + 2);
  // For LEN 5 the header holds 05 00 FA FF: ~0xFFFA & 0xFFFF is 0x0005, which matches LEN. Any
  // other pair is corrupt input.
  if (len != (~nlen & 0xFFFF)) throw EArcInternalInflateError(cause::kStoredLength);
  // The pieces go straight into the window's free space, in as few reads as it allows.
  for (int left = len; left > 0;) {
    const int n = std::min(left, aWindow.Room());
    aBits.ReadBuffer(aWindow.Current(), n);
    aWindow.Added(n);
    left -= n;
  }
}

void InflateFixedBlock(TArcDfInBitStream& aBits, TArcDfOutputWindow& aWindow, bool aDeflate64) {
  DecodeData(aBits, aWindow, FixedLiteralTree(), FixedDistanceTree(), aDeflate64);
}

void ReadLitDistCodeLengths(TArcDfInBitStream& aBits, const TArcDfDecodeHuffmanTree& aCodeLengthTree,
                            uint8_t* aLengths, int aCount) {
  const int lookup = aCodeLengthTree.LookupBitLength();
  const uint32_t lookupMask = (1u << lookup) - 1;
  // The whole table, indexed with exactly its own number of bits.
  const uint32_t* const decodes = aCodeLengthTree.Decodes();
  int filled = 0;
  const char* failure = nullptr;
  // Applies the symbol that starts aPeeked (at least lookup + 7 bits) and returns the bits
  // it takes, or 0 after setting `failure`.
  const auto apply = [&](uint32_t aPeeked) -> int {
    // Each entry packs the symbol in its low 16 bits and the code length in bits 16 to 23. A zero
    // length marks an index that no code reaches, and a length above lookup would need bits the
    // table does not index.
    const uint32_t entry = decodes[aPeeked & lookupMask];
    const uint32_t symbol = entry & 0xFFFF;
    const int codeLen = static_cast<int>((entry >> 16) & 0xFF);
    if (symbol > 18) {
      failure = cause::kBadCodeLengthSymbol;
      return 0;
    }
    if (codeLen == 0 || codeLen > lookup) {
      failure = cause::kBadCodeLengthLength;
      return 0;
    }
    const uint32_t extra = aPeeked >> codeLen;
    if (symbol < 16) {
      aLengths[filled++] = static_cast<uint8_t>(symbol);
      return codeLen;
    }
    // Symbol 16 repeats the previous length 3 to 6 times (2 extra bits) and needs a length before
    // it. Symbol 17 writes 3 to 10 zeros (3 bits) and symbol 18 writes 11 to 138 zeros (7 bits);
    // for example, 18 with extra bits 0000101 gives 11 + 5 = 16 zeros. A repeat may run past
    // aCount, which the caller's buffer room takes, and filling then stops.
    if (symbol == 16) {
      if (filled == 0) {
        failure = cause::kRepeatWithoutLength;
        return 0;
      }
      const int repeat = 3 + static_cast<int>(extra & 3);
      std::fill_n(aLengths + filled, repeat, aLengths[filled - 1]);
      filled += repeat;
      return codeLen + 2;
    }
    const int repeat = symbol == 17 ? 3 + static_cast<int>(extra & 7) : 11 + static_cast<int>(extra & 127);
    std::fill_n(aLengths + filled, repeat, 0);
    filled += repeat;
    return codeLen + (symbol == 17 ? 3 : 7);
  };

  // While whole words are buffered, the bits stay in a register, refilled before each
  // symbol; the rest goes through the reader's peek and discard.
  const TArcDfInBitStream::TBulk bulk = aBits.BeginBulk();
  const uint8_t* in = bulk.Pos;
  uint64_t bitBuf = bulk.BitBuffer;
  uint32_t bitsLeft = static_cast<uint32_t>(bulk.BitsLeft);
  while (filled < aCount && bulk.End - in >= 8) {
    // Branchless refill: the new word is ORed in above the bits already held, the pointer advances
    // by the whole bytes that now fit, and bitsLeft becomes 56 to 63. With 10 bits held, 7 - 1 = 6
    // bytes advance and add 48 bits, giving 58, which is 10 | 56. Bits above bitsLeft already hold
    // the next bytes' values, so ORing them in again on the next refill changes nothing.
    bitBuf |= rtl::GetLe64(in) << bitsLeft;
    in += 7 - ((bitsLeft >> 3) & 7);
    bitsLeft |= 56;
    const int taken = apply(static_cast<uint32_t>(bitBuf));
    if (taken == 0) break;
    bitBuf >>= taken;
    bitsLeft -= static_cast<uint32_t>(taken);
  }
  aBits.EndBulk(TArcDfInBitStream::TBulk{bitBuf, static_cast<int>(bitsLeft), in, bulk.End}, bulk.Pos);
  // Near the end of the buffered input, each symbol peeks lookup + 7 bits, enough for a code and
  // its longest extra field. Only what apply used is discarded; a failed symbol consumes nothing
  // and ends the loop through failure.
  while (failure == nullptr && filled < aCount) {
    const int taken = apply(aBits.PeekBits(lookup + 7));
    if (taken > 0) aBits.DiscardBits(taken);
  }
  if (failure != nullptr) throw EArcInternalInflateError(failure);
}

void ReadDynamicTrees(TArcDfInBitStream& aBits, bool aDeflate64, TArcDfDecodeHuffmanTree& aLiteralTree,
                      TArcDfDecodeHuffmanTree& aDistanceTree) {
  // HLIT gives 257 to 288 literal/length codes, HDIST 1 to 32 distance codes and HCLEN 4 to 19
  // code-length codes.
  const int hlit = static_cast<int>(aBits.ReadBits(5)) + 257;
  const int hdist = static_cast<int>(aBits.ReadBits(5)) + 1;
  const int hclen = static_cast<int>(aBits.ReadBits(4)) + 4;
  if (hlit > 286) throw EArcInternalInflateError(cause::kTooManyLiteralCodes);
  if (!aDeflate64 && hdist > 30) throw EArcInternalInflateError(cause::kTooManyDistanceCodes);

  uint8_t codeLengthLengths[19] = {};
  for (int i = 0; i < hclen; ++i) codeLengthLengths[CodeLengthOrder[i]] = static_cast<uint8_t>(aBits.ReadBits(3));
  TArcDfDecodeHuffmanTree codeLengthTree(19, 7, huDecoding);
  codeLengthTree.Build(codeLengthLengths, 0, 19, nullptr, kNoExtraBits);

  // The last repeat starts with at most 286 + 32 - 1 = 317 lengths filled and adds at most 138,
  // reaching 455, within the 456 of kCodeLengthRoom.
  uint8_t lengths[kCodeLengthRoom] = {};
  ReadLitDistCodeLengths(aBits, codeLengthTree, lengths, hlit + hdist);

  // Both trees come from the one array: literal/length codes from lengths[0, hlit) and distance
  // codes from the hdist that follow, so a repeat may cross from one to the other.
  aLiteralTree.Build(lengths, 0, hlit, LengthExtraBits, 257);
  aDistanceTree.Build(lengths, hlit, hdist, DistanceExtraBits, 0);
}

void InflateDynamicBlock(TArcDfInBitStream& aBits, TArcDfOutputWindow& aWindow, bool aDeflate64) {
  TArcDfDecodeHuffmanTree literalTree(286, 15, huDecoding);
  TArcDfDecodeHuffmanTree distanceTree(aDeflate64 ? 32 : 30, 15, huDecoding);
  ReadDynamicTrees(aBits, aDeflate64, literalTree, distanceTree);
  DecodeData(aBits, aWindow, literalTree, distanceTree, aDeflate64);
}

uint32_t Inflate(rtl::TStream* aSource, rtl::TStream* aDest, TArcDeflateHelper* aHelper) {
  rtl::Assert(aSource != nullptr, "Deflate: aSource stream cannot be nil");
  rtl::Assert(aDest != nullptr, "Deflate: aDest stream cannot be nil");

  TArcDeflateHelper helper;
  if (aHelper != nullptr) helper.Assign(*aHelper);
  const int64_t sourceStart = aSource->Position();
  const int64_t destStart = aDest->Position();

  if (!helper.OnProgressStep) {
    helper.StreamSize = 0;
  } else if (helper.StreamSize == -1) {
    helper.StreamSize = aSource->Size();
  }
  const bool deflate64 = (helper.Options & ofDeflate64) != 0;
  const bool testOnly = (helper.Options & ofTestOnly) != 0;
  const bool useCRC32 = (helper.Options & ofAdler32) == 0;

  uint32_t result = 0;
  int64_t produced = 0;
  {
    // Declared in this order so that, when a failure unwinds, the window writes out what
    // it holds before the reader repositions the source.
    TArcDfInBitStream bits(aSource, helper.OnProgressStep, helper.StreamSize);
    TArcDfOutputWindow window(aDest, deflate64, useCRC32, helper.PartialSize, testOnly);
    try {
      bool lastBlock;
      do {
        lastBlock = bits.ReadBit();
        switch (bits.ReadBits(2)) {
          case 0:
            InflateStoredBlock(bits, window);
            break;
          case 1:
            InflateFixedBlock(bits, window, deflate64);
            break;
          case 2:
            InflateDynamicBlock(bits, window, deflate64);
            break;
          default:
            throw EArcInternalInflateError(cause::kInvalidBlockType);
        }
      } while (!lastBlock);
      result = window.Checksum();
    } catch (const EArcPartSizedInflate&) {
      // A partial-size stop or a user abort is not an error. The result is 0, but the decoded
      // bytes are still flushed and the source position restored below.
      result = 0;
    } catch (const EArcAbortProgress&) {
      result = 0;
    } catch (const EArcInternalInflateError& e) {
      throw EArcInflateError(e.Message());
    }
    produced = window.Position();
    window.Flush();
    bits.RestorePosition();
  }
  if (aHelper != nullptr) {
    // In test-only mode nothing reaches aDest, so the window's own count gives the size.
    // CompressedSize is measured after RestorePosition and covers only the Deflate data.
    aHelper->NormalSize = testOnly ? produced : aDest->Position() - destStart;
    aHelper->CompressedSize = aSource->Position() - sourceStart;
  }
  return result;
}

}  // namespace qelvo::codecs

namespace qelvo::codecs {

TArcInflater::TArcInflater(rtl::TStream& aSource)
    : FBits(&aSource, TArcProgressStep{}, 0), FWindow(nullptr, false, true, 0, false) {}

TArcInflater::~TArcInflater() = default;

int64_t TArcInflater::Read(uint8_t* aOut, int64_t aCount) {
  int64_t done = 0;
  while (done < aCount) {
    // Decoding is asked for only when nothing is pending, and the window is told how many bytes
    // this Read still wants. A false DecodeMore means the data has ended, and the Read returns
    // short.
    if (FWindow.Pending() == 0) {
      FWindow.SetPullStop(aCount - done);
      if (!DecodeMore()) break;
    }
    const int64_t n = std::min(aCount - done, FWindow.Pending());
    FWindow.Take(aOut + done, n);
    done += n;
  }
  return done;
}

bool TArcInflater::DecodeMore() {
  try {
    while (!FWindow.Full() && FState != isDone) {
      switch (FState) {
        case isHeader:
          if (FLastBlock) {
            FState = isDone;
            break;
          }
          FLastBlock = FBits.ReadBit();
          StartBlock(FBits.ReadBits(2));
          break;
        case isStored:
          while (FStoredLeft > 0 && !FWindow.Full()) {
            const int n = std::min(FStoredLeft, FWindow.Room());
            FBits.ReadBuffer(FWindow.Current(), n);
            FWindow.Added(n);
            FStoredLeft -= n;
          }
          if (FStoredLeft == 0) FState = isHeader;
          break;
        case isHuffman:
          // DecodeSymbols returns true only at the block's end. False leaves the state at
          // isHuffman, so decoding resumes with the same tables.
          if (DecodeSymbols(FBits, FWindow, *FLiterals, *FDistances, false)) FState = isHeader;
          break;
        case isDone: break;
      }
    }
  } catch (const EArcInternalInflateError& e) {
    throw EArcInflateError(e.Message());
  }
  return FWindow.Pending() > 0;
}

void TArcInflater::StartBlock(uint32_t aType) {
  FLiterals.reset();
  FDistances.reset();
  switch (aType) {
    case 0: {
      FBits.AlignToByte();
      uint8_t header[4];
      FBits.ReadBuffer(header, 4);
      const int len = rtl::GetLe16(header);
      if (len != (~rtl::GetLe16(header + 2) & 0xFFFF)) throw EArcInternalInflateError(cause::kStoredLength);
      FStoredLeft = len;
      FState = isStored;
      return;
    }
    case 1:
      FLiterals = std::make_unique<TArcDfFastTable>(FixedLiteralTree(), TArcDfFastTable::fkLiteral, false);
      FDistances = std::make_unique<TArcDfFastTable>(FixedDistanceTree(), TArcDfFastTable::fkDistance, false);
      break;
    case 2:
      // The dynamic trees are allocated on the first dynamic block and rebuilt in place for each
      // later one; only the fast tables are made anew.
      if (!FLiteralTree) {
        FLiteralTree = std::make_unique<TArcDfDecodeHuffmanTree>(286, 15, huDecoding);
        FDistanceTree = std::make_unique<TArcDfDecodeHuffmanTree>(30, 15, huDecoding);
      }
      ReadDynamicTrees(FBits, false, *FLiteralTree, *FDistanceTree);
      FLiterals = std::make_unique<TArcDfFastTable>(*FLiteralTree, TArcDfFastTable::fkLiteral, false);
      FDistances = std::make_unique<TArcDfFastTable>(*FDistanceTree, TArcDfFastTable::fkDistance, false);
      break;
    default: throw EArcInternalInflateError(cause::kInvalidBlockType);
  }
  FState = isHuffman;
}

}  // namespace qelvo::codecs
