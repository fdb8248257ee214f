/*
 * A client-side TLS layer for TTCPBlockSocket, built on a platform TTlsSession. It moves records
 * with raw send and recv on the socket's handle, not through the socket's own TLS-aware methods.
 * Connect clears the per-session state, runs Handshake until the session reports Done, then runs
 * CheckPeer and FinishHandshake. Received ciphertext collects in FIn; DecryptReceived turns its
 * complete records into FPlain, which RecvBuffer hands out from FPlainPos. FClosed and FFailed
 * stay set once set and are cleared only by the next Connect, so every later read sees the same
 * end.
 */
#include "net/ssl_schannel.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "net/socket_api.h"
#include "net/tcp_socket.h"
#include "net/text_util.h"
#include "platform/tls_session.h"

namespace qelvo::net {
namespace {

// Bytes taken off the socket per read: a few full records.
constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

TSSLSchannel::TSSLSchannel(TTCPBlockSocket* Value) : TCustomSSL(Value) {}

TSSLSchannel::~TSSLSchannel() = default;

// Each call of the returned factory builds a fresh layer bound to the socket it is given.
TSSLClass SchannelClass() {
  return [](TTCPBlockSocket* Socket) -> std::unique_ptr<TCustomSSL> { return std::make_unique<TSSLSchannel>(Socket); };
}

std::string TSSLSchannel::LibVersion() { return platform::TlsLibraryVersion(); }

// Credentials are taken only from another Schannel layer that has a session. Its IOTimeout is
// taken only while this one still holds 60000, so a timeout already set here is kept. EndSession
// leaves FSession in place, so a source layer that was shut down still has credentials to give.
void TSSLSchannel::Assign(const TCustomSSL& Value) {
  TCustomSSL::Assign(Value);
  const auto* other = dynamic_cast<const TSSLSchannel*>(&Value);
  if (other == nullptr || !other->FSession) return;
  FResume = other->FSession->Credentials();
  if (IOTimeout == 60000) IOTimeout = other->IOTimeout;
}

// A zero code becomes -1, so SSLCheck, which compares LastError with 0, still sees the failure.
void TSSLSchannel::SetError(int32_t Code, const std::string& Desc) {
  LastError = Code != 0 ? Code : -1;
  LastErrorDesc = Desc;
}

// Only SSLEnabled is cleared; the session, buffers and flags remain until the next Connect resets
// them.
void TSSLSchannel::EndSession() { SSLEnabled = false; }

// Sends in pieces of at most 1 << 20 bytes so each length fits the int that send takes. A
// would-block or interrupted send is retried once CanWrite reports room within IOTimeout; any
// other failure sets the error and returns false.
bool TSSLSchannel::SendAll(const std::string& Bytes) {
  const TSocketHandle sock = Socket()->Socket();
  size_t sent = 0;
  while (sent < Bytes.size()) {
    const int piece = static_cast<int>(std::min<size_t>(Bytes.size() - sent, 1 << 20));
    const int r = Sockets().send(sock, Bytes.data() + sent, piece, 0);
    if (r <= 0) {
      const int e = Sockets().WSAGetLastError();
      if ((e == WSAEWOULDBLOCK || e == platform::wsa::WSAEINTR) && Socket()->CanWrite(IOTimeout)) continue;
      SetError(e, "send: " + TBlockSocket::GetErrorDesc(e));
      return false;
    }
    sent += static_cast<size_t>(r);
  }
  return true;
}

// The base TBlockSocket::CanRead is called on purpose: TTCPBlockSocket's override would ask this
// layer's WaitingData while TLS is on, instead of looking at the raw socket.
bool TSSLSchannel::ReadMore(int32_t Wait) {
  TTCPBlockSocket* sock = Socket();
  if (!sock->TBlockSocket::CanRead(Wait)) {
    // A failed wait with the socket's LastError set is reported as stopped; one with no error is
    // reported as a timeout.
    SetError(-1, sock->LastError != 0 ? "stopped" : "timed out waiting for the peer");
    return false;
  }
  char buf[kReadChunk];
  const int r = Sockets().recv(sock->Socket(), buf, static_cast<int>(sizeof buf), 0);
  if (r > 0) {
    FIn.append(buf, static_cast<size_t>(r));
    return true;
  }
  if (r == 0) {
    SetError(-1, "the peer closed the connection");
  } else {
    const int e = Sockets().WSAGetLastError();
    SetError(e, TBlockSocket::GetErrorDesc(e));
  }
  return false;
}

bool TSSLSchannel::ReadWaiting() {
  const int32_t waiting = Socket()->TBlockSocket::WaitingData();
  // Nothing waiting is not an error: the call returns true with nothing read, so it never blocks.
  if (waiting <= 0) return true;
  // Reads no more than the socket reports, capped at kReadChunk; a larger backlog stays for the
  // next call.
  std::string buf(std::min<size_t>(static_cast<size_t>(waiting), kReadChunk), '\0');
  const int r = Sockets().recv(Socket()->Socket(), buf.data(), static_cast<int>(buf.size()), 0);
  if (r > 0) {
    FIn.append(buf.data(), static_cast<size_t>(r));
    return true;
  }
  if (r < 0) {
    const int e = Sockets().WSAGetLastError();
    if (e == WSAEWOULDBLOCK) return true;
    SetError(e, "receive: " + TBlockSocket::GetErrorDesc(e));
  } else {
    SetError(-1, "receive: the peer closed the connection");
  }
  return false;
}

void TSSLSchannel::DecryptReceived() {
  // Once every decrypted byte has been read, FPlain is emptied and FPlainPos rewound, so the
  // buffer does not grow across a long transfer.
  if (FPlainPos == FPlain.size()) {
    FPlain.clear();
    FPlainPos = 0;
  }
  std::string out;
  const platform::TTlsStep step = FSession->Decrypt(FIn, FPlain, out);
  // Bytes the session asks to send while decrypting go out at once; if that send fails, the
  // session counts as failed.
  if (!out.empty() && !SendAll(out)) FFailed = true;
  if (step == platform::TTlsStep::Closed) FClosed = true;
  if (step == platform::TTlsStep::Failed) {
    SetError(FSession->ErrorCode, FSession->ErrorText);
    FFailed = true;
  }
}

bool TSSLSchannel::Handshake() {
  platform::TTlsSettings settings;
  settings.ServerName = SNIHost;
  // Only LT_TLSv1_3 sets Tls13Only; every other SSLType leaves it false.
  settings.Tls13Only = SSLType == LT_TLSv1_3;
  settings.PfxPassword = KeyPassword;
  if (!OwnCertificate(settings)) return false;
  FSession = platform::NewTlsSession();
  // Credentials from Assign move into the new session and FResume is cleared, so they serve one
  // Connect only.
  if (FResume) FSession->ShareCredentials(std::move(FResume));
  FResume.reset();
  std::string out;
  // IOTimeout bounds the handshake as a whole: a peer that drips its records cannot
  // stretch it wait by wait.
  const uint32_t start = TickNow();
  platform::TTlsStep step = FSession->Start(settings, out);
  for (;;) {
    if (!out.empty() && !SendAll(out)) return false;
    out.clear();
    if (step == platform::TTlsStep::Done) return true;
    // Any step other than Done or NeedInput ends the handshake with the session's error.
    if (step != platform::TTlsStep::NeedInput) {
      SetError(FSession->ErrorCode, FSession->ErrorText);
      // The system's words name the data; the user gave a file.
      const std::pair<const char*, std::string> named[] = {
          {"cannot use the PFX data", PFX.empty() && !PFXfile.empty() ? "cannot use the PFX file " + PFXfile : ""},
          {"cannot use the certificate given",
           Certificate.empty() && !CertificateFile.empty() ? "cannot use the certificate file " + CertificateFile : ""},
          {"cannot use the private key given",
           PrivateKey.empty() && !PrivateKeyFile.empty() ? "cannot use the private key file " + PrivateKeyFile : ""},
      };
      // Example: with PFX empty and PFXfile "c.pfx", the text "cannot use the PFX data: x" becomes
      // "cannot use the PFX file c.pfx: x". Only a description that starts with the given text is
      // rewritten, and only that prefix changes.
      for (const auto& [given, file] : named)
        if (!file.empty() && LastErrorDesc.rfind(given, 0) == 0) LastErrorDesc.replace(0, std::strlen(given), file);
      return false;
    }
    // With IOTimeout 10000 and 7500 ms spent, the next wait gets 2500. Once past the limit it gets
    // 0, and a negative IOTimeout is passed on unchanged.
    const auto spent = static_cast<int32_t>(TickSpan(start, TickNow()));
    if (!ReadMore(IOTimeout < 0 ? IOTimeout : std::max(IOTimeout - spent, 0))) {
      LastErrorDesc = "handshake: " + LastErrorDesc;
      return false;
    }
    step = FSession->Handshake(FIn, out);
  }
}

// Every per-session field is reset first, so a layer can connect again after a failure or a close.
bool TSSLSchannel::Connect() {
  LastError = 0;
  LastErrorDesc.clear();
  if (SSLEnabled) Shutdown();
  FSession.reset();
  FIn.clear();
  FPlain.clear();
  FPlainPos = 0;
  FClosed = FFailed = false;
  FVerifyResult = 1;
  // A refused SSLType fails before any byte is sent, with the refusal's text as the error.
  const std::string refused = RefusedSSLType(SSLType);
  if (!refused.empty()) {
    SetError(-1, refused);
    return false;
  }
  // A failed handshake or a refused peer ends the session; FinishHandshake runs only after both
  // pass.
  if (!Handshake() || !CheckPeer()) {
    EndSession();
    return false;
  }
  return FinishHandshake();
}

bool TSSLSchannel::Accept() {
  SetError(-1, "the Schannel layer does not accept TLS connections (server side)");
  return false;
}

bool TSSLSchannel::Shutdown() {
  // Nothing is sent once the connection has failed or no session is live.
  if (FSession && SSLEnabled && !FFailed) {
    // One close_notify, without waiting for the answer: the socket closes next anyway.
    std::string out;
    FSession->Close(out);
    // The error is saved around the send, so a failure to deliver close_notify does not hide the
    // error that led to the shutdown.
    const int32_t error = LastError;
    const std::string desc = LastErrorDesc;
    if (!out.empty()) SendAll(out);
    LastError = error;
    LastErrorDesc = desc;
  }
  EndSession();
  return true;
}

bool TSSLSchannel::BiShutdown() {
  // With no live session there is nothing to close, and the result is true.
  if (!FSession || !SSLEnabled) {
    EndSession();
    return true;
  }
  std::string out;
  FSession->Close(out);
  bool ok = out.empty() || SendAll(out);
  // The peer's close_notify; data still on its way before it is dropped.
  while (ok && !FClosed && !FFailed) {
    // Each ReadMore waits up to a fresh IOTimeout.
    ok = ReadMore(IOTimeout);
    if (ok) DecryptReceived();
  }
  EndSession();
  // True only when the peer's close_notify actually arrived; a timeout or a broken connection
  // gives false, though the session ends either way.
  return ok && FClosed;
}

int32_t TSSLSchannel::SendBuffer(const void* Buffer, int32_t Len) {
  if (!FSession || !SSLEnabled) {
    SetError(-1, "send: no TLS session");
    return -1;
  }
  if (Len <= 0) return 0;
  std::string out;
  // The whole buffer is encrypted and sent in one SendAll, so the result is Len or -1, never a
  // partial count.
  if (!FSession->Encrypt(static_cast<const char*>(Buffer), static_cast<size_t>(Len), out)) {
    SetError(FSession->ErrorCode, FSession->ErrorText);
    return -1;
  }
  return SendAll(out) ? Len : -1;
}

int32_t TSSLSchannel::RecvBuffer(void* Buffer, int32_t Len) {
  if (!FSession || !SSLEnabled) {
    SetError(-1, "receive: no TLS session");
    return -1;
  }
  if (Len <= 0) return 0;
  // Records already in FIn, left there by WaitingData or an earlier read, are decrypted before any
  // wait on the socket.
  DecryptReceived();
  while (PlainWaiting() == 0) {
    // 0: the peer ended the session with close_notify. A connection that just drops is
    // an error (-1), so a body read until the close cannot be cut short unnoticed.
    if (FClosed) return 0;
    if (FFailed) return -1;
    if (!ReadMore(IOTimeout)) {
      // FFailed stays set, so every later call returns -1 without touching the socket.
      FFailed = true;
      LastErrorDesc = "receive: " + LastErrorDesc;
      return -1;
    }
    DecryptReceived();
  }
  // Example: with 100 plaintext bytes waiting and Len 40, the call returns 40, advances FPlainPos
  // by 40 and leaves 60 for the next call.
  const size_t n = std::min(PlainWaiting(), static_cast<size_t>(Len));
  std::memcpy(Buffer, FPlain.data() + FPlainPos, n);
  FPlainPos += n;
  return static_cast<int32_t>(n);
}

// Decrypted bytes ready to read, after taking what the socket holds; bytes that make no
// complete record yet count as nothing. A close or failure counts as 1, for the read
// that reports it, also once its record is off the socket.
int32_t TSSLSchannel::WaitingData() {
  if (!FSession || !SSLEnabled) return 0;
  // The socket is drained only when nothing decrypted is waiting and the session has not ended, so
  // already decrypted data is counted without a system call.
  if (PlainWaiting() == 0 && !FClosed && !FFailed) {
    if (!ReadWaiting()) FFailed = true;
    else if (!FIn.empty()) DecryptReceived();
  }
  // Capped at INT32_MAX to fit the return type.
  if (PlainWaiting() > 0) return static_cast<int32_t>(std::min<size_t>(PlainWaiting(), INT32_MAX));
  return FClosed || FFailed ? 1 : 0;
}

}  // namespace qelvo::net
