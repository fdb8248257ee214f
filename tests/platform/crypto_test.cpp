// The system's cryptography behind platform/crypto.h against the published test vectors
// (RFC 6070, FIPS-197 appendix C, RFC 2202): the same table checks libcrypto on Linux and
// CNG on Windows.
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qelvo::platform {
namespace {

// Two lowercase digits per byte, high half first: 0x0c gives "0c".
std::string Hex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

// Reads two digits at a time, so a trailing odd digit is ignored; "0011" gives {0x00, 0x11}.
// std::stoi throws on a pair that is not hex.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A view of the string's bytes, embedded NULs included; it stays valid only while s does.
const uint8_t* Raw(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(Crypto, Pbkdf2HmacSha1) {
  struct TCase {
    std::string password, salt;
    uint32_t rounds;
    std::string key;
  } cases[] = {
      {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      // Longer than one SHA-1 output: the second block of the derived key.
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.key);
    // The key length comes from the expected hex: 50 digits ask for 25 bytes, more than one
    // 20-byte SHA-1 output; 32 digits ask for 16.
    std::vector<uint8_t> key(c.key.size() / 2);
    // The salt goes as a pointer and a size, so the NUL inside "sa\0lt" counts towards its 5
    // bytes.
    DerivePbkdf2HmacSha1(c.password, Raw(c.salt), c.salt.size(), c.rounds, key.data(), key.size());
    EXPECT_EQ(Hex(key.data(), key.size()), c.key);
  }
}

TEST(Crypto, AesBlocks) {
  const std::vector<uint8_t> plain = Bytes("00112233445566778899aabbccddeeff");
  struct TCase {
    size_t keySize;
    std::string cipher;
  } cases[] = {
      {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {32, "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.keySize);
    std::vector<uint8_t> key;
    // The appendix C keys are the bytes 0, 1, 2 and so on, up to the key size.
    for (size_t i = 0; i < c.keySize; ++i) key.push_back(static_cast<uint8_t>(i));
    auto aes = NewAesEncryptor(key.data(), key.size());
    // Blocks are independent: three copies of the block in one call, then one alone.
    std::vector<uint8_t> in;
    for (int i = 0; i < 3; ++i) in.insert(in.end(), plain.begin(), plain.end());
    std::vector<uint8_t> out(in.size());
    // Three equal plaintext blocks must give three equal cipher blocks, so no chaining between
    // blocks within one call.
    aes->EncryptBlocks(in.data(), out.data(), 3);
    EXPECT_EQ(Hex(out.data(), out.size()), c.cipher + c.cipher + c.cipher);
    // The same encryptor is used again, so no state may carry over from the earlier call; only the
    // first 16 of the 48 output bytes are compared.
    aes->EncryptBlocks(plain.data(), out.data(), 1);
    EXPECT_EQ(Hex(out.data(), 16), c.cipher);
  }
  const uint8_t key[20] = {};
  // A 20-byte key is none of the AES sizes 16, 24 or 32.
  EXPECT_THROW(NewAesEncryptor(key, sizeof key), rtl::EAssertionFailed);
}

TEST(Crypto, HmacSha1InPieces) {
  struct TCase {
    std::string key, data, code;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      // A key longer than SHA-1's block is hashed first.
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.data);
    // Sizes 1, 3 and the whole message; "Hi There" in pieces of 3 is fed as 3, 3 and 2 bytes.
    for (size_t piece : {size_t{1}, size_t{3}, c.data.size()}) {
      // A new MAC for each piece size, so no state leaks from one split to the next.
      auto mac = NewHmacSha1(Raw(c.key), c.key.size());
      for (size_t at = 0; at < c.data.size(); at += piece)
        mac->Update(Raw(c.data) + at, std::min(piece, c.data.size() - at));
      uint8_t digest[THmacSha1::kDigestSize];
      mac->Final(digest);
      EXPECT_EQ(Hex(digest, sizeof digest), c.code) << "pieces of " << piece;
    }
  }
}

TEST(Crypto, WipeMemoryClears) {
  std::string secret = "key material";
  WipeMemory(secret.data(), secret.size());
  // All 12 bytes must be zero; the string's length is unchanged.
  EXPECT_EQ(secret, std::string(12, '\0'));
}

}  // namespace
}  // namespace qelvo::platform
