// The cryptography of platform/crypto.h: AES and HMAC-SHA1 through OpenSSL's libcrypto,
// PBKDF2 through Nettle. OpenSSL 3's PBKDF2 copies its HMAC contexts (allocations and
// wipes) in every round: about 2 ms per AES-256 item here, against 0.7 ms for Nettle's,
// which is what an archive of many small items spends its time on.
#include "platform/crypto.h"

#include <nettle/pbkdf2.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <climits>
#include <string>

namespace qelvo::platform {
namespace {

[[noreturn]] void RaiseOpenSslFailure(const char* what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  char text[256] = "no reason given";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  throw ECryptoError(std::string("libcrypto: ") + what + " failed: " + text);
}

const EVP_CIPHER* AesEcbCipher(size_t keySize) {
  switch (keySize) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
  }
  throw rtl::EAssertionFailed("NewAesEncryptor: the key must be 16, 24 or 32 bytes");
}

class TOpenSslAes final : public TAesEncryptor {
 public:
  TOpenSslAes(const uint8_t* key, size_t keySize) {
    const EVP_CIPHER* cipher = AesEcbCipher(keySize);
    FContext = EVP_CIPHER_CTX_new();
    if (FContext == nullptr) RaiseOpenSslFailure("EVP_CIPHER_CTX_new");
    if (EVP_EncryptInit_ex(FContext, cipher, nullptr, key, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(FContext, 0) != 1) {
      EVP_CIPHER_CTX_free(FContext);
      RaiseOpenSslFailure("AES key setup");
    }
  }
  // Frees the context, whose key schedule OpenSSL wipes.
  ~TOpenSslAes() override { EVP_CIPHER_CTX_free(FContext); }
  TOpenSslAes(const TOpenSslAes&) = delete;
  TOpenSslAes& operator=(const TOpenSslAes&) = delete;

  void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) override {
    // EVP lengths are int: large runs go in slices.
    constexpr size_t kMaxBlocks = (INT_MAX / kBlockSize) & ~size_t{1023};
    while (blocks > 0) {
      const size_t n = blocks < kMaxBlocks ? blocks : kMaxBlocks;
      int written = 0;
      if (EVP_EncryptUpdate(FContext, out, &written, in, static_cast<int>(n * kBlockSize)) != 1 ||
          written != static_cast<int>(n * kBlockSize))
        RaiseOpenSslFailure("AES encryption");
      in += n * kBlockSize;
      out += n * kBlockSize;
      blocks -= n;
    }
  }

 private:
  EVP_CIPHER_CTX* FContext = nullptr;
};

class TOpenSslHmacSha1 final : public THmacSha1 {
 public:
  TOpenSslHmacSha1(const uint8_t* key, size_t keySize) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    if (mac == nullptr) RaiseOpenSslFailure("EVP_MAC_fetch(HMAC)");
    FContext = EVP_MAC_CTX_new(mac);
    EVP_MAC_free(mac);  // the context holds its own reference
    if (FContext == nullptr) RaiseOpenSslFailure("EVP_MAC_CTX_new");
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(FContext, key, keySize, params) != 1) {
      EVP_MAC_CTX_free(FContext);
      RaiseOpenSslFailure("HMAC-SHA1 key setup");
    }
  }
  // The context's key pads are wiped by OpenSSL when it is freed.
  ~TOpenSslHmacSha1() override { EVP_MAC_CTX_free(FContext); }
  TOpenSslHmacSha1(const TOpenSslHmacSha1&) = delete;
  TOpenSslHmacSha1& operator=(const TOpenSslHmacSha1&) = delete;

  void Update(const uint8_t* data, size_t size) override {
    if (size > 0 && EVP_MAC_update(FContext, data, size) != 1) RaiseOpenSslFailure("HMAC-SHA1");
  }
  void Final(uint8_t (&digest)[kDigestSize]) override {
    size_t length = 0;
    if (EVP_MAC_final(FContext, digest, &length, kDigestSize) != 1 || length != kDigestSize)
      RaiseOpenSslFailure("HMAC-SHA1");
  }

 private:
  EVP_MAC_CTX* FContext = nullptr;
};

}  // namespace

void WipeMemory(void* data, size_t size) { OPENSSL_cleanse(data, size); }

void DerivePbkdf2HmacSha1(std::string_view password, const uint8_t* salt, size_t saltSize, uint32_t iterations,
                          uint8_t* key, size_t keySize) {
  rtl::Assert(iterations > 0, "DerivePbkdf2HmacSha1: argument out of range");
  pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const uint8_t*>(password.data()), iterations, saltSize, salt,
                   keySize, key);
}

std::unique_ptr<TAesEncryptor> NewAesEncryptor(const uint8_t* key, size_t keySize) {
  return std::make_unique<TOpenSslAes>(key, keySize);
}

std::unique_ptr<THmacSha1> NewHmacSha1(const uint8_t* key, size_t keySize) {
  return std::make_unique<TOpenSslHmacSha1>(key, keySize);
}

}  // namespace qelvo::platform
