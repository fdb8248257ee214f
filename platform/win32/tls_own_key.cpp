// An own certificate given as PEM (or DER) with its RSA key: the key goes into a key
// container of its own, named after the session's credentials and deleted with them,
// and the certificate points at it, as an imported PFX would.
#include <cstdio>

#include "platform/win32/tls_schannel.h"

namespace qelvo::platform::win32 {
namespace {

// The certificate's own encoding alone: some systems (Wine) refuse a context that also
// names PKCS #7.
constexpr DWORD kEncoding = X509_ASN_ENCODING;

// The DER bytes of the PEM block with this label, the bytes themselves when they hold no
// PEM, "" when the PEM is damaged.
std::string Der(const std::string& bytes, const char* label) {
  const std::string begin = std::string("-----BEGIN ") + label + "-----";
  const size_t at = bytes.find(begin);
  if (at == std::string::npos) return bytes.find("-----BEGIN ") == std::string::npos ? bytes : "";
  const size_t end = bytes.find("-----END ", at + begin.size());
  if (end == std::string::npos) return "";
  const std::string body = bytes.substr(at + begin.size(), end - at - begin.size());
  DWORD size = 0;
  if (!CryptStringToBinaryA(body.c_str(), static_cast<DWORD>(body.size()), CRYPT_STRING_BASE64, nullptr, &size,
                            nullptr, nullptr))
    return "";
  std::string der(size, '\0');
  if (!CryptStringToBinaryA(body.c_str(), static_cast<DWORD>(body.size()), CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr))
    return "";
  der.resize(size);
  return der;
}

// One DER element at `at` of `der`: its tag, and its contents as [start, start + length).
bool Element(const std::string& der, size_t at, unsigned char& tag, size_t& start, size_t& length) {
  if (at + 2 > der.size()) return false;
  tag = static_cast<unsigned char>(der[at]);
  size_t n = static_cast<unsigned char>(der[at + 1]);
  start = at + 2;
  if (n & 0x80) {
    const size_t bytes = n & 0x7F;
    if (bytes == 0 || bytes > 4 || start + bytes > der.size()) return false;
    n = 0;
    for (size_t i = 0; i < bytes; ++i) n = n << 8 | static_cast<unsigned char>(der[start + i]);
    start += bytes;
  }
  length = n;
  return start + length <= der.size();
}

// The RSAPrivateKey inside a PKCS #8 PrivateKeyInfo, "" when it holds another kind of key.
std::string RsaKeyOfPkcs8(const std::string& der) {
  static const std::string kRsaOid("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01", 11);
  unsigned char tag = 0;
  size_t start = 0, length = 0;
  if (!Element(der, 0, tag, start, length) || tag != 0x30) return "";
  size_t at = start;
  if (!Element(der, at, tag, start, length) || tag != 0x02) return "";  // version
  at = start + length;
  if (!Element(der, at, tag, start, length) || tag != 0x30) return "";  // algorithm
  if (der.compare(start, kRsaOid.size(), kRsaOid) != 0) return "";
  at = start + length;
  if (!Element(der, at, tag, start, length) || tag != 0x04) return "";  // the key
  return der.substr(start, length);
}

}  // namespace

bool TSchannelSession::LoadPemCertificate() {
  auto fail = [this](const std::string& why) {
    ErrorCode = -1;
    ErrorText = why;
    return false;
  };
  const std::string cert = Der(FSettings.Certificate, "CERTIFICATE");
  FCreds->OwnCert = cert.empty() ? nullptr
                                 : CertCreateCertificateContext(kEncoding, reinterpret_cast<const BYTE*>(cert.data()),
                                                                static_cast<DWORD>(cert.size()));
  if (FCreds->OwnCert == nullptr) return fail("cannot use the certificate given: not a certificate");
  if (FSettings.PrivateKey.empty()) return fail("cannot use the certificate given: no private key with it");
  if (FSettings.PrivateKey.find("ENCRYPTED") != std::string::npos)
    return fail("cannot use the private key given: encrypted PEM keys are not supported with Schannel (use PFX)");
  std::string rsa = Der(FSettings.PrivateKey, "RSA PRIVATE KEY");
  if (FSettings.PrivateKey.find("-----BEGIN PRIVATE KEY-----") != std::string::npos)
    rsa = RsaKeyOfPkcs8(Der(FSettings.PrivateKey, "PRIVATE KEY"));
  BYTE* blob = nullptr;
  DWORD blobSize = 0;
  if (rsa.empty() || !CryptDecodeObjectEx(kEncoding, PKCS_RSA_PRIVATE_KEY, reinterpret_cast<const BYTE*>(rsa.data()),
                                          static_cast<DWORD>(rsa.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob,
                                          &blobSize))
    return fail("cannot use the private key given: only RSA keys are taken as PEM with Schannel (use PFX)");
  // A container name no other session has.
  wchar_t name[64];
  std::swprintf(name, 64, L"qelvo-tls-%lu-%p", static_cast<unsigned long>(GetCurrentProcessId()),
                static_cast<void*>(FCreds.get()));
  HCRYPTPROV prov = 0;
  HCRYPTKEY key = 0;
  bool ok = CryptAcquireContextW(&prov, name, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_NEWKEYSET) != 0;
  if (ok) {
    FCreds->KeyContainer = name;
    ok = CryptImportKey(prov, blob, blobSize, 0, 0, &key) != 0;
  }
  const DWORD error = GetLastError();
  LocalFree(blob);
  if (key != 0) CryptDestroyKey(key);
  if (prov != 0) CryptReleaseContext(prov, 0);
  if (!ok) return fail("cannot use the private key given: " + StatusText(static_cast<long>(error)));
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = name;
  info.pwszProvName = const_cast<wchar_t*>(MS_ENH_RSA_AES_PROV_W);
  info.dwProvType = PROV_RSA_AES;
  info.dwKeySpec = AT_KEYEXCHANGE;
  if (!CertSetCertificateContextProperty(FCreds->OwnCert, CERT_KEY_PROV_INFO_PROP_ID, 0, &info))
    return fail("cannot use the private key given: " + StatusText(static_cast<long>(GetLastError())));
  return true;
}

void DeleteKeyContainer(const std::wstring& Name) {
  HCRYPTPROV ignored = 0;
  CryptAcquireContextW(&ignored, Name.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_DELETEKEYSET);
}

}  // namespace qelvo::platform::win32
