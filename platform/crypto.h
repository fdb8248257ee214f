#pragma once
// The system's cryptography, as the archive layer needs it: PBKDF2 with HMAC-SHA1, AES
// block encryption and incremental HMAC-SHA1. OpenSSL's libcrypto and Nettle (PBKDF2) on
// Linux (posix/crypto.cpp), CNG (bcrypt.dll) on Windows (win32/crypto.cpp). Nothing here is
// computed by our own code; counter modes the libraries lack are built by the caller
// on EncryptBlocks.
//
// Keys handed in are copied into the library's own state, which is wiped when the object
// is destroyed; the caller wipes its copies with WipeMemory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "rtl/exceptions.h"

namespace qelvo::platform {

// The library refused an operation (it should not: the arguments are checked first).
class ECryptoError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// Overwrites size bytes with zeros in a way the compiler keeps.
void WipeMemory(void* data, size_t size);

// PBKDF2 (RFC 8018) with HMAC-SHA1: keySize bytes derived from the password and salt.
void DerivePbkdf2HmacSha1(std::string_view password, const uint8_t* salt, size_t saltSize, uint32_t iterations,
                          uint8_t* key, size_t keySize);

// AES encryption of independent 16-byte blocks (ECB) under one key.
class TAesEncryptor {
 public:
  static constexpr size_t kBlockSize = 16;
  virtual ~TAesEncryptor() = default;
  // Encrypts blocks * 16 bytes from in to out; the ranges must not overlap.
  virtual void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) = 0;
};
// keySize is 16, 24 or 32 (AES-128, -192, -256); anything else is an assertion failure.
std::unique_ptr<TAesEncryptor> NewAesEncryptor(const uint8_t* key, size_t keySize);

// HMAC-SHA1 (RFC 2104) over data given in pieces.
class THmacSha1 {
 public:
  static constexpr size_t kDigestSize = 20;
  virtual ~THmacSha1() = default;
  virtual void Update(const uint8_t* data, size_t size) = 0;
  // The code of everything given so far; called once.
  virtual void Final(uint8_t (&digest)[kDigestSize]) = 0;
};
std::unique_ptr<THmacSha1> NewHmacSha1(const uint8_t* key, size_t keySize);

}  // namespace qelvo::platform
