/*
 * A TCP socket that reaches its peer directly, through a SOCKS proxy or through an HTTP CONNECT
 * tunnel. It can run TLS over the connection through a replaceable TCustomSSL layer held in FSSL.
 * Both constructors and SetSSLClass put TSSLNone in place when a factory is missing or yields
 * nothing, so FSSL is never null. While the layer's SSLEnabled is set, waits and waiting-data
 * counts go through the layer, and so do sends, receives and peeks unless FBypassFlag is set;
 * otherwise TBlockSocket handles them. Failures inside the layer surface as WSASYSNOTREADY, and
 * GetErrorDescEx then returns the layer's own description.
 */
#include "net/tcp_socket.h"

#include <algorithm>
#include <cstring>

#include "net/codec_util.h"
#include "net/ip_text.h"
#include "net/text_util.h"

namespace qelvo::net {
namespace {
// A proxy's reply is small: its timeout bounds each read of it as a whole, not the wait
// for every next packet, so a proxy that drips its reply byte by byte cannot hold us.
struct WholeWaitScope {
  // The socket whose InterPacketTimeout is switched off for the scope; it must outlive the scope
  // object.
  TBlockSocket& sock;
  bool saved;
  explicit WholeWaitScope(TBlockSocket& s) : sock(s), saved(s.InterPacketTimeout) { sock.InterPacketTimeout = false; }
  // Runs on every exit from the scope, early returns included, so the socket's setting comes back
  // whatever the proxy exchange did.
  ~WholeWaitScope() { sock.InterPacketTimeout = saved; }
  // Copies are deleted so the saved flag is restored exactly once.
  WholeWaitScope(const WholeWaitScope&) = delete;
  WholeWaitScope& operator=(const WholeWaitScope&) = delete;
};
}  // namespace

TTCPBlockSocket::TTCPBlockSocket() : FSSL(std::make_unique<TSSLNone>(this)) {}

TTCPBlockSocket::TTCPBlockSocket(const TSSLClass& SSLPlugin)
    : FSSL(SSLPlugin ? SSLPlugin(this) : std::make_unique<TSSLNone>(this)) {
  if (!FSSL) FSSL = std::make_unique<TSSLNone>(this);
}

void TTCPBlockSocket::SetSSLClass(const TSSLClass& SSLPlugin) {
  // The old layer is shut down before Assign, so the new one takes its settings without a live
  // session. A TSSLSchannel keeps its session object through Shutdown, so its credentials still
  // carry over.
  std::unique_ptr<TCustomSSL> next = SSLPlugin ? SSLPlugin(this) : nullptr;
  if (!next) next = std::make_unique<TSSLNone>(this);
  if (FSSL->SSLEnabled) FSSL->Shutdown();
  next->Assign(*FSSL);
  FSSL = std::move(next);
}

TTCPBlockSocket::~TTCPBlockSocket() {
  // Owners may already be half gone: close without reporting to their hooks.
  OnStatus = nullptr;
  OnMonitor = nullptr;
  OnReadFilter = nullptr;
  OnHeartbeat = nullptr;
  OnAfterConnect = nullptr;
  // A live TLS session gets its close before the socket is aborted.
  if (FSSL && FSSL->SSLEnabled) FSSL->Shutdown();
  AbortSocket();
}

void TTCPBlockSocket::Connect(const std::string& IP, const std::string& Port) {
  // SOCKS takes precedence over the HTTP tunnel, which takes precedence over a direct connection;
  // OnAfterConnect runs only when LastError is 0 afterwards.
  if (!SocksIP.empty()) SocksDoConnect(IP, Port);
  else if (!HTTPTunnelIP.empty()) HTTPTunnelDoConnect(IP, Port);
  else PlainConnect(IP, Port);
  if (LastError == 0 && OnAfterConnect) OnAfterConnect(this);
}

void TTCPBlockSocket::SocksDoConnect(const std::string& IP, const std::string& Port) {
  PlainConnect(SocksIP, SocksPort);
  if (LastError == 0) {
    const WholeWaitScope whole(*this);
    bool ok = SocksOpen();
    if (ok) ok = SocksRequest(1, IP, Port);
    if (ok) ok = SocksResponse();
    // A step that failed without setting an error still yields WSASYSNOTREADY, so ExceptCheck sees
    // the failure.
    if (!ok && LastError == 0) LastError = WSASYSNOTREADY;
  }
  // The proxy's reported endpoints and the requested target are recorded, and the status reported,
  // even when the exchange failed.
  SocksLocalIP = SocksResponseIP;
  SocksLocalPort = SocksResponsePort;
  SocksRemoteIP = IP;
  SocksRemotePort = Port;
  ExceptCheck();
  ReportStatus(HR_Connect, IP + ":" + Port);
}

void TTCPBlockSocket::HTTPTunnelDoConnect(const std::string& IP, const std::string& Port) {
  // The port is resolved to its number first, so the request carries a numeric port.
  const std::string port = std::to_string(ResolvePort(Port));
  PlainConnect(HTTPTunnelIP, HTTPTunnelPort);
  if (LastError != 0) return;
  // HTTPTunnel stays false until a 2xx status line is read, so any failure leaves the socket not
  // tunnelled.
  HTTPTunnel = false;
  // An IPv6 literal is bracketed so its colons are not read as the port separator: "::1" with port
  // 443 gives "CONNECT [::1]:443 HTTP/1.0".
  const std::string ip = IsIPv6Text(IP) ? "[" + IP + "]" : IP;
  SendString("CONNECT " + ip + ":" + port + " HTTP/1.0\r\n");
  if (!HTTPTunnelUser.empty())
    SendString("Proxy-Authorization: Basic " + Base64Encode(HTTPTunnelUser + ":" + HTTPTunnelPass) + "\r\n");
  SendString("\r\n");
  // As many reply lines, and as long ones, as an HTTP head may have; more is refused.
  // HTTPTunnelTimeout bounds the whole reply, all its lines together.
  const int32_t savedMaxLine = MaxLineLength;
  if (MaxLineLength == 0 || MaxLineLength > cMaxHeadLineLength) MaxLineLength = cMaxHeadLineLength;
  const WholeWaitScope whole(*this);
  const uint32_t start = TickNow();
  for (int lines = 0;; ++lines) {
    if (lines >= cMaxTunnelReplyLines) {
      LastError = WSAENOBUFS;
      break;
    }
    // Example: HTTPTunnelTimeout 5000 with 3200 ms spent leaves 1800 for this line, and 0 once the
    // time is used up; a negative timeout is passed on as is.
    int32_t left = HTTPTunnelTimeout;
    if (HTTPTunnelTimeout >= 0) {
      const auto spent = static_cast<int32_t>(TickSpan(start, TickNow()));
      left = HTTPTunnelTimeout > spent ? HTTPTunnelTimeout - spent : 0;
    }
    const ByteString line = RecvTerminated(left, "\n");
    if (LastError != 0) break;
    // In "HTTP/1.0 200 OK", index 9 holds the first digit of the status code, so any 2xx status
    // opens the tunnel; a line of 11 bytes or fewer is never taken as a status line.
    if (line.size() > 11 && line.compare(0, 5, "HTTP/") == 0) HTTPTunnel = line[9] == '2';
    // The blank line that ends the head, with or without its CR, ends the reply.
    if (line.empty() || line == "\r") break;
  }
  MaxLineLength = savedMaxLine;
  // A complete reply without a 2xx status is refused with WSAECONNREFUSED.
  if (LastError == 0 && !HTTPTunnel) LastError = WSAECONNREFUSED;
  HTTPTunnelRemoteIP = ip;
  HTTPTunnelRemotePort = port;
  ExceptCheck();
}

void TTCPBlockSocket::CloseSocket() {
  // TLS is closed before the TCP half-close, so close_notify goes out first.
  if (FSSL->SSLEnabled) FSSL->Shutdown();
  // The graceful half-close and Purge happen only on a socket with no pending error; otherwise it
  // is aborted outright.
  if (FSocket != platform::kInvalidSocket && LastError == 0) {
    Sockets().shutdown(FSocket, wsa::WS_SD_SEND);
    Purge();
  }
  AbortSocket();
  UsingSocks = false;
  HTTPTunnel = false;
}

// Under TLS only what the layer can hand out: bytes on the socket are ciphertext, maybe
// part of a record, and a read sized by them would wait for the rest of the record
// beyond the caller's timeout.
int32_t TTCPBlockSocket::WaitingData() {
  if (FSSL->SSLEnabled && FSocket != platform::kInvalidSocket) return FSSL->WaitingData();
  return TBlockSocket::WaitingData();
}

bool TTCPBlockSocket::CanRead(int32_t Timeout) {
  if (!FSSL->SSLEnabled || FSocket == platform::kInvalidSocket) return TBlockSocket::CanRead(Timeout);
  // Timeout covers the whole loop: with Timeout 3000 and 1200 ms spent, the next plain wait gets
  // 1800; a negative Timeout passes -1 to each wait.
  const uint32_t start = TickNow();
  bool reported = false;  // the plain wait reports HR_CanRead when it finds the socket ready
  for (;;) {
    // With StopFlag set, decrypted data is not reported as readable, and the plain wait decides.
    if (!StopFlag && FSSL->WaitingData() > 0) {
      ResetLastError();
      // HR_CanRead is reported at most once per call.
      if (!reported) ReportStatus(HR_CanRead, "");
      return true;
    }
    int32_t left = -1;
    if (Timeout >= 0) {
      const auto spent = static_cast<int32_t>(TickSpan(start, TickNow()));
      left = Timeout > spent ? Timeout - spent : 0;
    }
    if (!TBlockSocket::CanRead(left)) return false;
    reported = true;
    // Readable with nothing on it: the peer closed or failed, which the read reports.
    if (TBlockSocket::WaitingData() == 0) return true;
    // Otherwise part of a record, a record without data (a session ticket) or the rest
    // of one arrived: OpenSSL takes it and the loop looks again.
  }
}

void TTCPBlockSocket::Listen() {
  if (SocksIP.empty()) {
    PlainListen();
    return;
  }
  // A wildcard local address is replaced by LocalName before it is sent to the proxy.
  std::string sip = GetLocalSinIP();
  if (sip == "0.0.0.0") sip = LocalName();
  const std::string sport = std::to_string(GetLocalSinPort());
  PlainConnect(SocksIP, SocksPort);
  bool ok = LastError == 0;
  if (ok) ok = SocksOpen();
  if (ok) ok = SocksRequest(2, sip, sport);
  if (ok) ok = SocksResponse();
  if (!ok && LastError == 0) LastError = WSANO_RECOVERY;
  SocksLocalIP = SocksResponseIP == "0.0.0.0" ? SocksIP : SocksResponseIP;
  SocksLocalPort = SocksResponsePort;
  SocksRemoteIP.clear();
  SocksRemotePort.clear();
  ExceptCheck();
  ReportStatus(HR_Listen, "");
}

TSocketHandle TTCPBlockSocket::Accept() {
  // Through SOCKS no new socket is made: the proxy's second reply on the same connection names the
  // peer, and FSocket itself is returned.
  if (!UsingSocks) return PlainAccept();
  ResetLastError();
  if (!SocksResponse() && LastError == 0) LastError = WSANO_RECOVERY;
  SocksRemoteIP = SocksResponseIP;
  SocksRemotePort = SocksResponsePort;
  ExceptCheck();
  ReportStatus(HR_Accept, "");
  return FSocket;
}

int32_t TTCPBlockSocket::SendBuffer(const void* Buffer, int32_t Length) {
  if (!FSSL->SSLEnabled || FBypassFlag) return TBlockSocket::SendBuffer(Buffer, Length);
  int32_t result = 0;
  if (CheckStop()) return 0;
  NotifyMonitor(true, Buffer, Length);
  const auto* p = static_cast<const char*>(Buffer);
  // Example: Length 10000 with SendMaxChunk 4096 goes out as 4096, 4096 and 1808, each throttled
  // and counted on its own; a SendMaxChunk of 0 or less sends one piece.
  const int32_t chunk = SendMaxChunk > 0 ? SendMaxChunk : Length;
  int32_t offset = 0;
  ResetLastError();
  while (offset < Length) {
    const int32_t piece = std::min(Length - offset, chunk);
    ThrottleBandwidth(piece, MaxSendBandwidth, FNextSend);
    const int32_t r = FSSL->SendBuffer(p + offset, piece);
    // A failing piece stops the loop, and the result counts only the bytes the layer took before
    // it.
    if (r <= 0) {
      LastError = WSASYSNOTREADY;
      break;
    }
    offset += r;
    result += r;
    SendCounter += r;
    ReportStatus(HR_WriteCount, std::to_string(r));
  }
  ExceptCheck();
  return result;
}

int32_t TTCPBlockSocket::RecvBuffer(void* Buffer, int32_t Length) {
  if (!FSSL->SSLEnabled || FBypassFlag) return TBlockSocket::RecvBuffer(Buffer, Length);
  if (CheckStop()) return 0;
  ThrottleBandwidth(Length, MaxRecvBandwidth, FNextRecv);
  ResetLastError();
  int32_t r = FSSL->RecvBuffer(Buffer, Length);
  // A 0 from the layer, the peer's close, is reported as WSAECONNRESET; a negative result is a
  // layer failure whose text GetErrorDescEx returns.
  if (r == 0) LastError = WSAECONNRESET;
  else if (r < 0) LastError = WSASYSNOTREADY;
  ExceptCheck();
  if (r > 0) r = CountReceived(Buffer, r);
  return r;
}

int32_t TTCPBlockSocket::PeekBuffer(void* Buffer, int32_t Length) {
  if (!FSSL->SSLEnabled || FBypassFlag) return TBlockSocket::PeekBuffer(Buffer, Length);
  ResetLastError();
  // One decrypted packet is read into LineBuffer only when LineBuffer is empty and data is
  // waiting, so peeking does not wait for the peer.
  if (LineBuffer.empty() && WaitingData() > 0) {
    LineBuffer = RecvPacket(0);
    if (LastError != 0) return 0;
  }
  // A negative Length copies nothing.
  const auto n = static_cast<int32_t>(std::min<size_t>(LineBuffer.size(), static_cast<size_t>(std::max(Length, 0))));
  std::memcpy(Buffer, LineBuffer.data(), static_cast<size_t>(n));
  return n;
}

// Under SOCKS, the addresses are the ones the proxy reported, not the socket's own.
std::string TTCPBlockSocket::GetLocalSinIP() { return UsingSocks ? SocksLocalIP : TBlockSocket::GetLocalSinIP(); }

std::string TTCPBlockSocket::GetRemoteSinIP() {
  if (UsingSocks) return SocksRemoteIP;
  if (HTTPTunnel) return HTTPTunnelRemoteIP;
  return TBlockSocket::GetRemoteSinIP();
}

int32_t TTCPBlockSocket::GetLocalSinPort() {
  // DecimalOrZero turns a missing or malformed port into 0.
  return UsingSocks ? DecimalOrZero(SocksLocalPort) : TBlockSocket::GetLocalSinPort();
}

int32_t TTCPBlockSocket::GetRemoteSinPort() {
  if (UsingSocks) return DecimalOrZero(SocksRemotePort);
  if (HTTPTunnel) return DecimalOrZero(HTTPTunnelRemotePort);
  return TBlockSocket::GetRemoteSinPort();
}

std::string TTCPBlockSocket::GetErrorDescEx() {
  // The layer's description is used only when the error came from the layer and the layer holds
  // one.
  if (LastError == WSASYSNOTREADY && FSSL && FSSL->LastError != 0) return FSSL->LastErrorDesc;
  return TBlockSocket::GetErrorDescEx();
}

void TTCPBlockSocket::SSLDoConnect() {
  ResetLastError();
  if (!FSSL->Connect()) LastError = WSASYSNOTREADY;
  ExceptCheck();
}

bool TTCPBlockSocket::SSLAvailable() {
  if (FSSL->HasTLS()) return true;
  SSLDoConnect();  // the inert layer fails at once, touching no socket
  return false;
}

void TTCPBlockSocket::SSLDoShutdown() {
  ResetLastError();
  // The result of BiShutdown is ignored, and LastError stays as ResetLastError left it.
  FSSL->BiShutdown();
}

bool TTCPBlockSocket::SSLAcceptConnection() {
  ResetLastError();
  if (!FSSL->Accept()) LastError = WSASYSNOTREADY;
  ExceptCheck();
  return LastError == 0;
}

}  // namespace qelvo::net
