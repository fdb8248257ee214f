#pragma once
// WinZip AES encryption (ZIP method 99), as 7-Zip, WinZip, libarchive and Windows write it.
//
// The item's 0x9901 extra field names the vendor version (AE-1 keeps the CRC-32, AE-2
// stores none), the key strength (AES-128, -192 or -256) and the real compression method.
// Its stored bytes are: salt (8, 12 or 16 bytes), a 2-byte password verifier, the
// encrypted data, and a 10-byte authentication code. PBKDF2-HMAC-SHA1 (1000 rounds) over
// the password and the salt gives the AES key, the HMAC key and the verifier, in that
// order. The data is AES in counter mode with a little-endian counter starting at 1; the
// code is the first 10 bytes of HMAC-SHA1 over the encrypted data.
//
// TArcAesDecryptStream sits where the traditional decrypting stream does: it checks the
// verifier, decrypts whatever the decoder reads, and Authenticate compares the code once
// the decoder is done. The cryptography itself is the system's (platform/crypto.h).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/stream.h"

namespace qelvo::archive {
class TArcZipItem;
}

namespace qelvo::platform {
class TAesEncryptor;
class THmacSha1;
}  // namespace qelvo::platform

namespace qelvo::codecs {

inline constexpr uint16_t kWinZipAesMethod = 99;
inline constexpr uint16_t kWinZipAesExtraFieldID = 0x9901;

// The 0x9901 extra field.
struct TWinZipAesField {
  uint16_t VendorVersion = 0;  // 1: AE-1, 2: AE-2
  uint8_t Strength = 0;        // 1, 2, 3: AES-128, -192, -256
  uint16_t Method = 0;         // of the data once decrypted

  int KeySize() const { return 8 + 8 * Strength; }
  int SaltSize() const { return 4 + 4 * Strength; }
  int KeyBits() const { return 8 * KeySize(); }
  // Stored bytes that are not encrypted data: salt, verifier and code.
  int Overhead() const { return SaltSize() + 2 + 10; }
  // AE-2 leaves the CRC field empty: the authentication code is the only check.
  bool ChecksCrc() const { return VendorVersion == 1; }
};

// Parses the data of a 0x9901 sub-field; false unless it is 7 bytes (or more) of a
// known vendor version, the vendor ID "AE" and a strength of 1 to 3.
bool ParseWinZipAesField(std::string_view data, TWinZipAesField& field);
// A method-99 item's field from the central directory; false for any other item and for
// one whose field is missing or does not parse.
bool FindWinZipAesField(archive::TArcZipItem& item, TWinZipAesField& field);
// The same for extraction: a method-99 item without a field that parses is
// EArcZipInvalidMethod (an unknown version or strength is a method we cannot decode).
bool WinZipAesFieldOf(archive::TArcZipItem& item, TWinZipAesField& field);
// The method that decodes the item's data: the real method of an AES item (99 itself,
// which nothing decodes, when its field is missing), the method field otherwise.
uint16_t ZipDataMethodOf(archive::TArcZipItem& item);

class TArcAesDecryptStream : public rtl::TStream {
 public:
  // aStream holds the item's aSize stored bytes from its current position; not owned
  // unless handed over with TakeOwnership.
  TArcAesDecryptStream(rtl::TStream* aStream, int64_t aSize, const TWinZipAesField& aField,
                       std::string_view aPassphrase);
  ~TArcAesDecryptStream() override;
  TArcAesDecryptStream(const TArcAesDecryptStream&) = delete;
  TArcAesDecryptStream& operator=(const TArcAesDecryptStream&) = delete;

  // Reads salt and verifier, derives the keys and compares the verifier. On a mismatch
  // the inner stream is put back where it was, so that another password can be tried on
  // the same bytes. A stored size too small for salt, verifier and code is
  // EArcZipCorruptedData.
  bool IsValid();

  // The decrypted data: positions and Size count plain bytes, 0 to the data's length.
  int64_t Read(void* aBuffer, int64_t aCount) override;
  // Read-only: an assertion failure.
  int64_t Write(const void* aBuffer, int64_t aCount) override;
  // Anywhere within the data: the counter follows the position. Skipped bytes are still
  // read once for the authentication code.
  int64_t Seek(int64_t aOffset, rtl::TSeekOrigin aOrigin) override;
  int64_t Size() override { return FDataSize; }

  // Runs the authentication code over the data the decoder left unread, then compares it
  // with the stored one: EArcZipCorruptedData when they differ or the item ends early.
  // Only after a successful IsValid; the first call decides, later ones repeat it.
  void Authenticate();

  const TWinZipAesField& Field() const { return FField; }

  void TakeOwnership(std::unique_ptr<rtl::TStream> aStream);
  bool OwnsStream() const { return FOwnedStream != nullptr; }

 private:
  static constexpr int64_t kKeyStreamBlocks = 1024;

  void ReadInner(int64_t aPosition, uint8_t* aBuffer, int64_t aCount);
  void MacUpTo(int64_t aPosition);
  void XorKeyStream(uint8_t* aBuffer, int64_t aCount, int64_t aPosition);

  rtl::TStream* FStream;
  std::unique_ptr<rtl::TStream> FOwnedStream;
  int64_t FStoredSize;
  TWinZipAesField FField;
  std::string FPassphrase;
  std::unique_ptr<platform::TAesEncryptor> FAes;
  std::unique_ptr<platform::THmacSha1> FMac;
  int64_t FDataSize = 0;
  int64_t FPosition = 0;   // plain position
  int64_t FInnerPos = 0;   // where the inner stream stands, relative to the first data byte
  int64_t FMacPos = 0;     // data bytes the authentication code has taken
  int8_t FAuthentic = -1;  // -1: not decided, 0: failed, 1: matched
  // Key stream of blocks [FKeyBlock, FKeyBlock + FKeyBlocks).
  std::unique_ptr<uint8_t[]> FKeyStream;
  std::unique_ptr<uint8_t[]> FCounters;
  int64_t FKeyBlock = 0;
  int64_t FKeyBlocks = 0;
};

}  // namespace qelvo::codecs
