#pragma once
// Inflate: decodes a raw Deflate (RFC 1951) or Deflate64 stream from aSource into aDest
// and returns the CRC-32 (or, with ofAdler32, the Adler-32) of the bytes produced.
//
// The block loop reads each block header and hands the block to its routine; the
// Huffman blocks share DecodeData, whose fast path works on the bit reader's buffer and
// the window's memory directly while both have room for a whole symbol, and falls back
// to one symbol at a time through the bit reader's peek and discard near either end.
//
// Any corrupted input leaves as EArcInflateError, whose message carries the internal
// cause. A partial-size stop or a progress abort returns 0. Everything decoded before a
// failure is written out, and the source is left on the first byte after the Deflate
// data, so that a trailer that follows can be read from there.
#include <cstdint>
#include <memory>

#include "codecs/deflate_base.h"
#include "codecs/deflate_bit_reader.h"
#include "codecs/deflate_fast_table.h"
#include "codecs/deflate_huffman.h"
#include "codecs/deflate_window.h"
#include "rtl/stream.h"

namespace qelvo::codecs {

// aHelper may be null; when given, its CompressedSize and NormalSize are set on return
// (not when EArcInflateError leaves).
uint32_t Inflate(rtl::TStream* aSource, rtl::TStream* aDest, TArcDeflateHelper* aHelper);

// The block routines, each reading one block's body after its 3-bit header.
void InflateStoredBlock(TArcDfInBitStream& aBits, TArcDfOutputWindow& aWindow);
void InflateFixedBlock(TArcDfInBitStream& aBits, TArcDfOutputWindow& aWindow, bool aDeflate64);
void InflateDynamicBlock(TArcDfInBitStream& aBits, TArcDfOutputWindow& aWindow, bool aDeflate64);
void DecodeData(TArcDfInBitStream& aBits, TArcDfOutputWindow& aWindow, const TArcDfDecodeHuffmanTree& aLiteralTree,
                const TArcDfDecodeHuffmanTree& aDistanceTree, bool aDeflate64);
// Reads a dynamic block's header and code lengths and builds its two trees from them.
void ReadDynamicTrees(TArcDfInBitStream& aBits, bool aDeflate64, TArcDfDecodeHuffmanTree& aLiteralTree,
                      TArcDfDecodeHuffmanTree& aDistanceTree);
// Symbols until the end of the block (true) or, in the window's pull form, until the
// window is full (false); DecodeData is this over the trees' packed tables.
bool DecodeSymbols(TArcDfInBitStream& aBits, TArcDfOutputWindow& aWindow, const TArcDfFastTable& aLiterals,
                   const TArcDfFastTable& aDistances, bool aDeflate64);
// Reads aCount literal/length and distance code lengths into aLengths, which must have
// room for aCount plus the longest repeat (138) lengths.
void ReadLitDistCodeLengths(TArcDfInBitStream& aBits, const TArcDfDecodeHuffmanTree& aCodeLengthTree,
                            uint8_t* aLengths, int aCount);

// Inflate in the pull form, for a decoding stream: each Read decodes only as far as it
// needs, the window (see TArcDfOutputWindow) stopping when it is full and the block in
// progress going on at the next Read. The same blocks, tables, decode loop and checks as
// Inflate; Deflate only, CRC-32 always. Failures leave as EArcInflateError. The source
// must stand where the reader left it at each Read.
class TArcInflater {
 public:
  // Decodes from the source's position.
  explicit TArcInflater(rtl::TStream& aSource);
  ~TArcInflater();
  TArcInflater(const TArcInflater&) = delete;
  TArcInflater& operator=(const TArcInflater&) = delete;

  // Up to aCount decoded bytes; fewer only at the end of the Deflate data.
  int64_t Read(uint8_t* aOut, int64_t aCount);
  // Once Read answered short: the CRC-32 and the number of every byte produced.
  uint32_t Crc32() { return FWindow.Checksum(); }
  int64_t Produced() const { return FWindow.Position(); }
  // Puts the source on the first byte after the Deflate data (a trailer), once.
  void RestorePosition() { FBits.RestorePosition(); }

 private:
  enum TState { isHeader, isStored, isHuffman, isDone };
  // Decodes until the window is full or the data ends; false when nothing is pending.
  bool DecodeMore();
  // Reads a block's own header after its 3 bits and prepares its state.
  void StartBlock(uint32_t aType);

  TArcDfInBitStream FBits;
  TArcDfOutputWindow FWindow;
  TState FState = isHeader;
  bool FLastBlock = false;
  int FStoredLeft = 0;
  std::unique_ptr<TArcDfDecodeHuffmanTree> FLiteralTree, FDistanceTree;
  std::unique_ptr<TArcDfFastTable> FLiterals, FDistances;
};

}  // namespace qelvo::codecs
