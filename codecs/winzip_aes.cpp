/*
 * Recognises WinZip AES items by their 0x9901 extra field and decrypts their data through a stream
 * that wraps the item's stored bytes. IsValid must succeed first: it reads the salt and verifier,
 * derives the AES key, the HMAC key and the verifier with PBKDF2, and creates the cipher, the MAC
 * and the key-stream buffers. Read feeds the MAC the still-encrypted bytes in data order, then
 * XORs them with a counter-mode key stream generated in batches of blocks. Seek only moves the
 * plain position; MacUpTo later reads any skipped bytes, so Authenticate can finish the MAC over
 * all the data and compare it with the stored code.
 */
#include "codecs/winzip_aes.h"

#include <algorithm>
#include <cstring>

#include "archive/errors.h"
#include "archive/zip_archive.h"
#include "platform/crypto.h"
#include "rtl/byte_order.h"

namespace qelvo::codecs {
namespace {

constexpr int kVerifierSize = 2;
constexpr int kCodeSize = 10;
constexpr uint32_t kKeyRounds = 1000;
// Largest PBKDF2 output: two 32-byte AES-256 keys plus the verifier, 66 bytes.
constexpr size_t kMaxDerivedSize = 2 * 32 + kVerifierSize;
constexpr int64_t kBlock = static_cast<int64_t>(platform::TAesEncryptor::kBlockSize);

// Key material on the stack, wiped on every way out.
struct TDerivedKeys {
  uint8_t Bytes[kMaxDerivedSize] = {};
  ~TDerivedKeys() { platform::WipeMemory(Bytes, sizeof Bytes); }
};

// Works eight bytes at a time through memcpy, so neither pointer needs alignment, then finishes
// the tail bytewise; a count of 21 makes two word steps and five byte steps.
void XorInto(uint8_t* data, const uint8_t* key, int64_t count) {
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, data + i, 8);
    std::memcpy(&b, key + i, 8);
    a ^= b;
    std::memcpy(data + i, &a, 8);
  }
  for (; i < count; ++i) data[i] ^= key[i];
}

}  // namespace

bool ParseWinZipAesField(std::string_view data, TWinZipAesField& field) {
  // Layout: vendor version (LE16) at 0, "AE" at 2, strength at 4, method (LE16) at 5; bytes after
  // the seventh are ignored, and field is written only when every check passes.
  if (data.size() < 7) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  TWinZipAesField parsed;
  parsed.VendorVersion = rtl::GetLe16(p);
  parsed.Strength = p[4];
  parsed.Method = rtl::GetLe16(p + 5);
  if (parsed.VendorVersion < 1 || parsed.VendorVersion > 2 || p[2] != 'A' || p[3] != 'E' || parsed.Strength < 1 ||
      parsed.Strength > 3)
    return false;
  field = parsed;
  return true;
}

bool FindWinZipAesField(archive::TArcZipItem& item, TWinZipAesField& field) {
  std::string_view data;
  return item.ItemInfo().FCompressionMethod == kWinZipAesMethod &&
         item.ExtraField().Get(kWinZipAesExtraFieldID, data) && ParseWinZipAesField(data, field);
}

bool WinZipAesFieldOf(archive::TArcZipItem& item, TWinZipAesField& field) {
  if (item.ItemInfo().FCompressionMethod != kWinZipAesMethod) return false;
  // Unlike FindWinZipAesField, a method-99 item whose field is missing or does not parse is an
  // error here rather than a plain false.
  if (!FindWinZipAesField(item, field)) throw archive::EArcZipInvalidMethod();
  return true;
}

uint16_t ZipDataMethodOf(archive::TArcZipItem& item) {
  TWinZipAesField field;
  return FindWinZipAesField(item, field) ? field.Method : item.ItemInfo().FCompressionMethod;
}

TArcAesDecryptStream::TArcAesDecryptStream(rtl::TStream* aStream, int64_t aSize, const TWinZipAesField& aField,
                                           std::string_view aPassphrase)
    : FStream(aStream), FStoredSize(aSize), FField(aField), FPassphrase(aPassphrase) {}

TArcAesDecryptStream::~TArcAesDecryptStream() {
  platform::WipeMemory(FPassphrase.data(), FPassphrase.size());
  if (FKeyStream) platform::WipeMemory(FKeyStream.get(), kKeyStreamBlocks * kBlock);
}

bool TArcAesDecryptStream::IsValid() {
  const int saltSize = FField.SaltSize();
  const int keySize = FField.KeySize();
  // With strength 3 the overhead is 16 + 2 + 10 = 28 bytes; a smaller stored size leaves no room
  // even for empty data.
  if (FStoredSize < FField.Overhead())
    throw archive::EArcZipCorruptedData("the item is too short for its AES salt, verifier and authentication code");
  uint8_t head[16 + kVerifierSize];
  // head fits the largest salt plus the verifier; only saltSize + 2 bytes are read, e.g. 10 for
  // strength 1.
  FStream->ReadBuffer(head, saltSize + kVerifierSize);
  TDerivedKeys keys;
  // The output is AES key, HMAC key, verifier in that order: for strength 3, 32 + 32 + 2 = 66
  // bytes, which the keys destructor wipes on return or throw.
  platform::DerivePbkdf2HmacSha1(FPassphrase, head, static_cast<size_t>(saltSize), kKeyRounds, keys.Bytes,
                                 static_cast<size_t>(2 * keySize + kVerifierSize));
  if (std::memcmp(keys.Bytes + 2 * keySize, head + saltSize, kVerifierSize) != 0) {
    // Puts the inner stream back at the first salt byte.
    FStream->Seek(-(saltSize + kVerifierSize), rtl::soCurrent);
    return false;
  }
  FAes = platform::NewAesEncryptor(keys.Bytes, static_cast<size_t>(keySize));
  FMac = platform::NewHmacSha1(keys.Bytes + keySize, static_cast<size_t>(keySize));
  // Data positions count from the byte after the verifier, which is where the inner stream now
  // stands, so FInnerPos starts at 0.
  FDataSize = FStoredSize - FField.Overhead();
  FPosition = FInnerPos = FMacPos = 0;
  FKeyStream = std::make_unique<uint8_t[]>(kKeyStreamBlocks * kBlock);
  // Array make_unique value-initialises, which is where these zeros come from; PutLe64 later
  // rewrites only the low eight bytes of each block.
  FCounters = std::make_unique<uint8_t[]>(kKeyStreamBlocks * kBlock);  // zeros: the counter's upper half
  FKeyBlocks = 0;
  return true;
}

// Exactly aCount stored bytes from aPosition (relative to the first data byte; the code
// follows the data). A source that ends first is a truncated item.
void TArcAesDecryptStream::ReadInner(int64_t aPosition, uint8_t* aBuffer, int64_t aCount) {
  if (FInnerPos != aPosition) {
    // Seeks relative to the current position, since the inner stream's absolute position is not
    // tracked; FInnerPos 100 and aPosition 40 seeks back 60.
    FStream->Seek(aPosition - FInnerPos, rtl::soCurrent);
    FInnerPos = aPosition;
  }
  while (aCount > 0) {
    // Short reads loop; a result of zero or less means the source ended early.
    const int64_t n = FStream->Read(aBuffer, aCount);
    if (n <= 0) throw archive::EArcZipCorruptedData("the item's stored data ends before its declared size");
    aBuffer += n;
    aCount -= n;
    FInnerPos += n;
  }
}

// The code covers every data byte once, in order: bytes a seek skipped are read here.
void TArcAesDecryptStream::MacUpTo(int64_t aPosition) {
  // FMacPos only grows, so no byte is fed to the MAC twice.
  if (FMacPos >= aPosition) return;
  constexpr int64_t kChunk = 64 * 1024;
  // The buffer is the smaller of 64 KiB and the gap, so a short gap allocates little.
  auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(std::min(kChunk, aPosition - FMacPos)));
  while (FMacPos < aPosition) {
    const int64_t n = std::min(kChunk, aPosition - FMacPos);
    ReadInner(FMacPos, buffer.get(), n);
    FMac->Update(buffer.get(), static_cast<size_t>(n));
    FMacPos += n;
  }
}

// Counter mode with WinZip's counter: block i of the data is XORed with AES of the
// little-endian number i + 1.
void TArcAesDecryptStream::XorKeyStream(uint8_t* aBuffer, int64_t aCount, int64_t aPosition) {
  while (aCount > 0) {
    const int64_t block = aPosition / kBlock;
    // Refills only when the block falls outside the cached batch. With 16-byte blocks, FDataSize
    // 20000 and position 16400, block is 1025, blocksLeft (3600 + 15) / 16 = 225, and counters
    // 1026 to 1250 are encrypted.
    if (block < FKeyBlock || block >= FKeyBlock + FKeyBlocks) {
      // Blocks from this one to the end of the data, rounded up, so a batch never encrypts
      // counters past the data.
      const int64_t blocksLeft = (FDataSize - block * kBlock + kBlock - 1) / kBlock;
      FKeyBlock = block;
      FKeyBlocks = std::min(kKeyStreamBlocks, blocksLeft);
      for (int64_t i = 0; i < FKeyBlocks; ++i)
        rtl::PutLe64(FCounters.get() + i * kBlock, static_cast<uint64_t>(FKeyBlock + i + 1));
      FAes->EncryptBlocks(FCounters.get(), FKeyStream.get(), static_cast<size_t>(FKeyBlocks));
    }
    const int64_t offset = aPosition - FKeyBlock * kBlock;
    // n stops at the end of the batch; the next loop pass then refills it.
    const int64_t n = std::min(aCount, FKeyBlocks * kBlock - offset);
    XorInto(aBuffer, FKeyStream.get() + offset, n);
    aBuffer += n;
    aCount -= n;
    aPosition += n;
  }
}

int64_t TArcAesDecryptStream::Read(void* aBuffer, int64_t aCount) {
  rtl::Assert(FAes != nullptr, "TArcAesDecryptStream.Read: the password has not been verified");
  // Reads are capped at the end of the data; at or past it the result is 0.
  const int64_t n = std::min(aCount, FDataSize - FPosition);
  if (n <= 0) return 0;
  auto* buffer = static_cast<uint8_t*>(aBuffer);
  // Brings the MAC up to this position first (bytes a Seek skipped), so it sees every ciphertext
  // byte in order.
  MacUpTo(FPosition);
  ReadInner(FPosition, buffer, n);
  // After a backward Seek, part of this chunk may already be in the MAC: with FPosition 100, n 50
  // and FMacPos 120, only buffer + 20 for 30 bytes is added. This happens before the XOR because
  // the code covers encrypted bytes.
  if (FPosition + n > FMacPos) {
    FMac->Update(buffer + (FMacPos - FPosition), static_cast<size_t>(FPosition + n - FMacPos));
    FMacPos = FPosition + n;
  }
  XorKeyStream(buffer, n, FPosition);
  FPosition += n;
  return n;
}

int64_t TArcAesDecryptStream::Write(const void*, int64_t) {
  throw rtl::EAssertionFailed("TArcAesDecryptStream.Write: the stream is read-only");
}

int64_t TArcAesDecryptStream::Seek(int64_t aOffset, rtl::TSeekOrigin aOrigin) {
  int64_t target = FPosition;
  switch (aOrigin) {
    case rtl::soBeginning: target = aOffset; break;
    case rtl::soCurrent: target = FPosition + aOffset; break;
    case rtl::soEnd: target = FDataSize + aOffset; break;
  }
  // Out-of-range targets are clamped rather than refused; the inner stream and the key stream
  // catch up on the next Read.
  FPosition = std::clamp<int64_t>(target, 0, FDataSize);
  return FPosition;
}

void TArcAesDecryptStream::Authenticate() {
  rtl::Assert(FMac != nullptr, "TArcAesDecryptStream.Authenticate: the password has not been verified");
  if (FAuthentic < 0) {
    // Takes in whatever data the decoder left unread, then reads the stored code that follows the
    // data.
    MacUpTo(FDataSize);
    uint8_t stored[kCodeSize];
    ReadInner(FDataSize, stored, kCodeSize);
    uint8_t digest[platform::THmacSha1::kDigestSize];
    FMac->Final(digest);
    uint8_t difference = 0;
    // Compares the first 10 digest bytes against the stored code, all of them, with no early exit.
    for (int i = 0; i < kCodeSize; ++i) difference |= static_cast<uint8_t>(digest[i] ^ stored[i]);
    // The verdict is cached because Final has consumed the MAC; later calls only repeat it.
    FAuthentic = difference == 0 ? 1 : 0;
  }
  if (FAuthentic == 0)
    throw archive::EArcZipCorruptedData("AES authentication code mismatch (the data is damaged or was altered)");
}

void TArcAesDecryptStream::TakeOwnership(std::unique_ptr<rtl::TStream> aStream) {
  // Only the stream already wrapped may be adopted; FOwnedStream just keeps it alive for this
  // object's lifetime.
  rtl::Assert(aStream.get() == FStream, "TArcAesDecryptStream.TakeOwnership: not the inner stream");
  FOwnedStream = std::move(aStream);
}

}  // namespace qelvo::codecs
