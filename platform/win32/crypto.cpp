// The cryptography of platform/crypto.h through CNG (bcrypt.dll).
#include "platform/crypto.h"

#include <cstdio>
#include <string>

#include "platform/win32/windows_api.h"
// After windows.h, whose types it uses.
#include <bcrypt.h>

namespace qelvo::platform {
namespace {

// The loops below pass at most this many bytes to one CNG call, so a size_t length beyond ULONG is
// split into several calls; 0x7FFFFFF0 is 16 × 134217727, so an AES chunk never splits a block.
constexpr ULONG kMaxCngLength = 0x7FFFFFF0;  // whole blocks, and far inside ULONG

// Builds a message of the form "CNG: <what> failed: status 0x00000001", with the status as eight
// hex digits, and throws it as ECryptoError.
[[noreturn]] void RaiseCngFailure(const char* what, NTSTATUS status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  throw ECryptoError(std::string("CNG: ") + what + " failed: status " + code);
}

// BCRYPT_SUCCESS accepts every non-negative NTSTATUS, so success and informational codes both
// pass.
void CheckCng(const char* what, NTSTATUS status) {
  if (!BCRYPT_SUCCESS(status)) RaiseCngFailure(what, status);
}

// An algorithm provider, closed on every path.
class TCngProvider {
 public:
  // If opening fails the constructor throws, so the destructor never runs on a handle that was not
  // opened.
  TCngProvider(LPCWSTR algorithm, ULONG flags) {
    CheckCng("BCryptOpenAlgorithmProvider", BCryptOpenAlgorithmProvider(&FHandle, algorithm, nullptr, flags));
  }
  ~TCngProvider() { BCryptCloseAlgorithmProvider(FHandle, 0); }
  TCngProvider(const TCngProvider&) = delete;
  TCngProvider& operator=(const TCngProvider&) = delete;
  BCRYPT_ALG_HANDLE Handle() const { return FHandle; }

 private:
  BCRYPT_ALG_HANDLE FHandle = nullptr;
};

class TCngAes final : public TAesEncryptor {
 public:
  // ECB is set on the provider before the key is made, and the key takes its mode from the
  // provider; with ECB each block is encrypted on its own, which lets EncryptBlocks cut its input
  // at any block boundary. If key generation throws, the already built FProvider is still closed.
  TCngAes(const uint8_t* key, size_t keySize) : FProvider(BCRYPT_AES_ALGORITHM, 0) {
    rtl::Assert(keySize == 16 || keySize == 24 || keySize == 32, "NewAesEncryptor: the key must be 16, 24 or 32 bytes");
    // A writable copy because BCryptSetProperty takes a non-const pointer; sizeof mode counts the
    // terminating null, which the property value includes.
    WCHAR mode[] = BCRYPT_CHAIN_MODE_ECB;
    CheckCng("BCryptSetProperty(ChainingModeECB)", BCryptSetProperty(FProvider.Handle(), BCRYPT_CHAINING_MODE,
                                                                     reinterpret_cast<PUCHAR>(mode), sizeof mode, 0));
    // The key object is allocated and, on destruction, wiped by CNG.
    CheckCng("BCryptGenerateSymmetricKey",
             BCryptGenerateSymmetricKey(FProvider.Handle(), &FKey, nullptr, 0, const_cast<PUCHAR>(key),
                                        static_cast<ULONG>(keySize), 0));
  }
  ~TCngAes() override { BCryptDestroyKey(FKey); }
  TCngAes(const TCngAes&) = delete;
  TCngAes& operator=(const TCngAes&) = delete;

  // 10 blocks make 160 bytes and one call; 0 blocks make no call at all.
  void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) override {
    size_t size = blocks * kBlockSize;
    while (size > 0) {
      const ULONG n = size < kMaxCngLength ? static_cast<ULONG>(size) : kMaxCngLength;
      ULONG written = 0;
      CheckCng("BCryptEncrypt(AES)",
               BCryptEncrypt(FKey, const_cast<PUCHAR>(in), n, nullptr, nullptr, 0, out, n, &written, 0));
      // A short write is reported as a failure with status 0.
      if (written != n) RaiseCngFailure("BCryptEncrypt(AES) length", 0);
      in += n;
      out += n;
      size -= n;
    }
  }

 private:
  TCngProvider FProvider;
  BCRYPT_KEY_HANDLE FKey = nullptr;
};

class TCngHmacSha1 final : public THmacSha1 {
 public:
  // The HMAC flag makes the provider's hashes keyed, and the key goes in when the hash object is
  // created below.
  TCngHmacSha1(const uint8_t* key, size_t keySize) : FProvider(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG) {
    rtl::Assert(keySize <= kMaxCngLength, "NewHmacSha1: key too long");
    CheckCng("BCryptCreateHash(HMAC-SHA1)", BCryptCreateHash(FProvider.Handle(), &FHash, nullptr, 0,
                                                             const_cast<PUCHAR>(key), static_cast<ULONG>(keySize), 0));
  }
  ~TCngHmacSha1() override { BCryptDestroyHash(FHash); }
  TCngHmacSha1(const TCngHmacSha1&) = delete;
  TCngHmacSha1& operator=(const TCngHmacSha1&) = delete;

  // May be called repeatedly; each call feeds the data to the running HMAC in chunks of at most
  // kMaxCngLength bytes, and a size of 0 does nothing.
  void Update(const uint8_t* data, size_t size) override {
    while (size > 0) {
      const ULONG n = size < kMaxCngLength ? static_cast<ULONG>(size) : kMaxCngLength;
      CheckCng("BCryptHashData(HMAC-SHA1)", BCryptHashData(FHash, const_cast<PUCHAR>(data), n, 0));
      data += n;
      size -= n;
    }
  }
  void Final(uint8_t (&digest)[kDigestSize]) override {
    CheckCng("BCryptFinishHash(HMAC-SHA1)", BCryptFinishHash(FHash, digest, kDigestSize, 0));
  }

 private:
  TCngProvider FProvider;
  BCRYPT_HASH_HANDLE FHash = nullptr;
};

}  // namespace

// SecureZeroMemory is not removed by the optimizer, unlike a plain memset of memory that is about
// to be freed.
void WipeMemory(void* data, size_t size) { SecureZeroMemory(data, size); }

// The password's bytes are passed as they are, without a terminating null, and the key buffer
// receives keySize derived bytes.
void DerivePbkdf2HmacSha1(std::string_view password, const uint8_t* salt, size_t saltSize, uint32_t iterations,
                          uint8_t* key, size_t keySize) {
  rtl::Assert(
      password.size() <= kMaxCngLength && saltSize <= kMaxCngLength && keySize <= kMaxCngLength && iterations > 0,
      "DerivePbkdf2HmacSha1: argument out of range");
  TCngProvider hmac(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  auto* passwordBytes = reinterpret_cast<PUCHAR>(const_cast<char*>(password.data()));
  CheckCng(
      "BCryptDeriveKeyPBKDF2",
      BCryptDeriveKeyPBKDF2(hmac.Handle(), passwordBytes, static_cast<ULONG>(password.size()), const_cast<PUCHAR>(salt),
                            static_cast<ULONG>(saltSize), iterations, key, static_cast<ULONG>(keySize), 0));
}

// Each factory call builds a fresh provider and key object, freed when the returned pointer is
// destroyed.
std::unique_ptr<TAesEncryptor> NewAesEncryptor(const uint8_t* key, size_t keySize) {
  return std::make_unique<TCngAes>(key, keySize);
}

std::unique_ptr<THmacSha1> NewHmacSha1(const uint8_t* key, size_t keySize) {
  return std::make_unique<TCngHmacSha1>(key, keySize);
}

}  // namespace qelvo::platform
