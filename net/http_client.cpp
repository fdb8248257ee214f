#include "net/http_client.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "net/codec_util.h"
#include "net/ip_text.h"
#include "net/text_util.h"
#include "platform/code_page.h"
#include "rtl/text.h"

namespace qelvo::net {
namespace {

// A head of more lines, or more bytes, than this is refused (10055) instead of growing
// without end; interim (1xx) heads count toward the same bound.
constexpr int kMaxHeadLines = cMaxTunnelReplyLines;
constexpr size_t kMaxHeadBytes = 300 * 1024;
// The cookie store: a cookie longer than this is ignored, and the store keeps at most
// this many and this many bytes, so a server cannot grow every later request head.
constexpr size_t kMaxCookieLength = 4096;
constexpr int kMaxCookies = 50;
constexpr size_t kMaxCookieBytes = 8192;
// Chunks add up in a 64-bit count, so a chunked body may not pass it.
constexpr int64_t kMaxCountedBody = std::numeric_limits<int64_t>::max();

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

constexpr uint64_t kMaxBodySize = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Decimal digits only; -1 for anything else, including values beyond 63 bits.
int64_t ParseContentLength(const std::string& text) {
  uint64_t v = 0;
  return ParseDecimal(text, v, kAnyDigitCount, kMaxBodySize) ? static_cast<int64_t>(v) : -1;
}

// Hexadecimal chunk size with an optional ";extension"; -1 when the line is not one or
// the size does not fit the counters.
int64_t ParseChunkSize(const std::string& line) {
  uint64_t v = 0;
  const std::string digits = rtl::Trim(TextBefore(line, ";"));
  return ParseHex(digits, v, kAnyDigitCount, kMaxCountedBody) ? static_cast<int64_t>(v) : -1;
}

// Characters a request target may carry as they are; everything else is percent-encoded.
bool AllowedInTarget(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  return std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) == std::string_view::npos;
}

std::string EncodeTarget(const std::string& uri) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : uri) {
    const auto c = static_cast<unsigned char>(ch);
    if (AllowedInTarget(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// "HTTP/" version, a space and exactly three digits, then the end or a space.
bool WellFormedStatusLine(const std::string& line) {
  const size_t space = line.find(' ');
  if (space == std::string::npos || space < 6) return false;
  const std::string rest = line.substr(space + 1);
  if (rest.size() < 3 || !IsAsciiDigit(rest[0]) || !IsAsciiDigit(rest[1]) || !IsAsciiDigit(rest[2])) return false;
  return rest.size() == 3 || rest[3] == ' ';
}

// The codings a Transfer-Encoding value names, lower-cased, in order.
std::vector<std::string> TransferCodings(const std::string& value) {
  std::vector<std::string> codings;
  std::string rest = value;
  while (!rest.empty()) {
    const std::string item = rtl::LowerCaseAscii(rtl::Trim(TextBefore(TakeToken(rest, ","), ";")));
    if (!item.empty()) codings.push_back(item);
  }
  return codings;
}

std::string WithoutTrailingDot(const std::string& host) {
  return !host.empty() && host.back() == '.' ? host.substr(0, host.size() - 1) : host;
}

}  // namespace

THTTPSend::THTTPSend() : FSock(std::make_unique<TTCPBlockSocket>()) {
  FSock->Owner = this;
  FSock->ConvertLineEnd = true;
  FSock->MaxLineLength = cMaxHeadLineLength;
  FSock->SetSizeRecvBuffer(65536);
  FSock->SetSizeSendBuffer(65536);
  TargetPort = "80";
  Timeout = 90000;
  Clear();
}

THTTPSend::~THTTPSend() = default;

void THTTPSend::Clear() {
  RangeStart = 0;
  RangeEnd = 0;
  FDocument.Clear();
  FHeaders.Clear();
  MimeType = "text/html";
}

void THTTPSend::Abort() { FSock->StopFlag = true; }

void THTTPSend::ForgetAlive() {
  FAliveHost.clear();
  FAlivePort.clear();
}

void THTTPSend::DecodeStatus(const std::string& Value) {
  const std::string s = rtl::Trim(TextAfter(Value, " "));
  FResultCode = DecimalOrZero(rtl::Trim(TextBefore(s, " ")));
  const std::string reason = rtl::Trim(TextAfter(s, " "));
  FResultString = reason == s ? std::string() : reason;
}

ByteString THTTPSend::BuildRequestHead() const {
  ByteString head;
  if (Protocol == "0.9") {
    if (FHeaders.Count() > 0) head = platform::Utf8ToAnsi(FHeaders[0]) + "\r\n";
    return head;
  }
  for (const auto& line : FHeaders.Lines()) {
    head += platform::Utf8ToAnsi(line);
    head += "\r\n";
  }
  return head;
}

THTTPSend::TRequestPlan THTTPSend::ComposeRequest(const std::string& Method, const std::string& URL) {
  const TUrlParts url = SplitUrl(URL);
  std::string user = PercentDecode(url.User);
  std::string pass = PercentDecode(url.Password);
  if (user.empty()) {
    user = UserName;
    pass = Password;
  }
  const std::string protocolUpper = rtl::UpperCaseAscii(url.Protocol);
  bool proxyMode = false;
  if (protocolUpper == "HTTPS") {
    FSock->HTTPTunnelIP = ProxyHost;
    FSock->HTTPTunnelPort = ProxyPort;
    FSock->HTTPTunnelUser = ProxyUser;
    FSock->HTTPTunnelPass = ProxyPass;
  } else {
    FSock->HTTPTunnelIP.clear();
    FSock->HTTPTunnelPort.clear();
    FSock->HTTPTunnelUser.clear();
    FSock->HTTPTunnelPass.clear();
    proxyMode = !ProxyHost.empty();
  }

  const int64_t bodySize = FDocument.Size();
  const bool hasBody = bodySize > 0;
  const bool expectMode = Status100 && hasBody && Protocol == "1.1";

  // Each line goes on top, so the finished list reads request line first.
  auto top = [this](std::string line) { FHeaders.Insert(0, std::move(line)); };
  if (expectMode) top("Expect: 100-continue");
  if (hasBody) {
    top("Content-Length: " + std::to_string(bodySize));
    if (!MimeType.empty()) top("Content-Type: " + MimeType);
  }
  if (!UserAgent.empty()) top("User-Agent: " + UserAgent);
  if (RangeStart > 0 || RangeEnd > 0) {
    if (RangeEnd < RangeStart) top("Range: bytes=" + std::to_string(RangeStart) + "-");
    else top("Range: bytes=" + std::to_string(RangeStart) + "-" + std::to_string(RangeEnd));
  }
  FRequestHost = rtl::LowerCaseAscii(url.Host);
  FRequestTls = protocolUpper == "HTTPS";
  std::string joined;
  for (int i = 0; i < FCookies.Count(); ++i) {
    if (!CookieGoesToRequest(FCookies.Names(i))) continue;
    if (!joined.empty()) joined += "; ";
    joined += FCookies[i];
  }
  if (!joined.empty()) top("Cookie: " + joined);
  const std::string prefix = proxyMode ? "Proxy-" : "";
  if (KeepAlive) {
    top(prefix + "Connection: keep-alive");
    top("Keep-Alive: " + std::to_string(KeepAliveTimeout));
  } else {
    top(prefix + "Connection: close");
  }
  if (!user.empty()) top("Authorization: Basic " + Base64Encode(user + ":" + pass));
  if (proxyMode && !ProxyUser.empty())
    top("Proxy-Authorization: Basic " + Base64Encode(ProxyUser + ":" + ProxyPass));

  const std::string hostText = IsIPv6Text(url.Host) ? "[" + url.Host + "]" : url.Host;
  const bool nonDefaultPort =
      (url.Port != "80" && protocolUpper == "HTTP") || (url.Port != "443" && protocolUpper == "HTTPS");
  if (AddPortNumberToHost && nonDefaultPort) top("Host: " + hostText + ":" + url.Port);
  else top("Host: " + hostText);

  std::string uri = EncodeTarget(url.RequestUri);
  if (proxyMode) uri = url.Protocol + "://" + hostText + ":" + url.Port + uri;
  if (uri == "/*") uri = "*";
  const std::string method = rtl::UpperCaseAscii(Method);
  if (Protocol == "0.9") top(method + " " + uri);
  else top(method + " " + uri + " HTTP/" + Protocol);

  if (proxyMode) {
    TargetHost = ProxyHost;
    TargetPort = ProxyPort;
  } else {
    TargetHost = url.Host;
    TargetPort = url.Port;
  }
  if (FHeaders.Count() == 0 || !FHeaders[FHeaders.Count() - 1].empty()) FHeaders.Add("");

  return {protocolUpper == "HTTPS", proxyMode, expectMode, bodySize};
}

bool THTTPSend::HTTPMethod(const std::string& Method, const std::string& URL) {
  FResultCode = 500;
  FResultString.clear();
  FDownloadSize = 0;
  FUploadSize = 0;
  FBodyComplete = false;
  FResponseError.clear();
  FHeadBytes = 0;
  // Line breaks in a URL would end the request line and smuggle in header lines.
  if (URL.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    FResponseError = "the URL holds a line break";
    return false;
  }
  if (!SplitUrl(URL).HostGiven) {
    FResponseError = "the URL names no host";
    return false;
  }
  const TRequestPlan plan = ComposeRequest(Method, URL);
  return Exchange(Method, plan);
}

bool THTTPSend::Exchange(const std::string& Method, const TRequestPlan& Plan) {
  if (!ReuseOrConnect(Plan.Tls)) {
    ForgetAlive();
    return false;
  }

  FDocument.SetPosition(0);
  std::string keptStatus;
  SendRequest(Plan.ExpectMode, Plan.BodySize, keptStatus);
  if (FSock->LastError != 0) {
    // A request sent in part leaves the peer mid-request: the connection is not reusable.
    FSock->CloseSocket();
    ForgetAlive();
    return false;
  }

  Clear();
  int64_t responseSize = -1;
  FTransferEncoding = TE_UNKNOWN;
  ReadStatusLines(keptStatus);
  const bool closeFlag = ReadHeaderLines(Plan.ProxyMode, responseSize);
  if (FSock->LastError != 0) {
    FSock->CloseSocket();
    ForgetAlive();
    return false;
  }

  bool result = false;
  if (!FResponseError.empty()) {
    result = false;  // a head that does not say where its body ends
  } else if (Method != "HEAD" && FResultCode != 204 && FResultCode != 304) {
    if (FTransferEncoding == TE_IDENTITY) FDownloadSize = std::max<int64_t>(responseSize, 0);
    if (OnBodyStart) OnBodyStart();
    switch (FTransferEncoding) {
      case TE_UNKNOWN: result = ReadBodyToClose(); break;
      case TE_IDENTITY: result = ReadBodySized(responseSize); break;
      case TE_CHUNKED: result = ReadBodyChunked(); break;
    }
  } else {
    result = true;
  }

  FDocument.SetPosition(0);
  FBodyComplete = result;
  // A failed body read leaves the stream at an unknown place: never reuse it.
  if (closeFlag || !result) {
    FSock->CloseSocket();
    ForgetAlive();
  }
  CollectCookies();
  return result;
}

bool THTTPSend::ReuseOrConnect(bool Tls) {
  // Bytes left over from the previous response mean the stream is out of step; a plain
  // connection never carries an https:// request, nor a TLS one an http:// request.
  if (FSock->Socket() != platform::kInvalidSocket && FAliveHost == TargetHost && FAlivePort == TargetPort &&
      FSock->SSL()->SSLEnabled == Tls && FSock->LineBuffer.empty() && !FSock->CanRead(0))
    return true;
  return OpenConnection(Tls);
}

bool THTTPSend::OpenConnection(bool Tls) {
  FSock->CloseSocket();
  if (Tls && !FSock->SSLAvailable()) return false;
  // Timeout bounds every wait of the exchange, the ones before the first request byte too:
  // the proxy's replies and the TLS handshake.
  if (Timeout > 0) {
    FSock->SocksTimeout = Timeout;
    FSock->HTTPTunnelTimeout = Timeout;
    FSock->SSL()->IOTimeout = Timeout;
  }
  // A host that never answers holds the connect no longer than any other wait.
  FSock->ConnectionTimeout = Timeout;
  FSock->Bind(IPInterface, "0");
  if (FSock->LastError != 0) return false;
  FSock->Connect(TargetHost, TargetPort);
  if (FSock->LastError != 0) return false;
  if (Tls) {
    TCustomSSL* ssl = FSock->SSL();
    // A fully qualified name's trailing dot is no part of the name the certificate holds.
    if (ssl->SNIHost.empty()) ssl->SNIHost = WithoutTrailingDot(TargetHost);
    FSock->SSLDoConnect();
    ssl->SNIHost.clear();
    if (FSock->LastError != 0) return false;
  }
  FAliveHost = TargetHost;
  FAlivePort = TargetPort;
  return true;
}

void THTTPSend::SendRequest(bool ExpectMode, int64_t BodySize, std::string& KeptStatus) {
  const ByteString head = BuildRequestHead();
  const auto* body = reinterpret_cast<const char*>(FDocument.Memory());
  const auto bodyLength = static_cast<int32_t>(std::min<int64_t>(BodySize, std::numeric_limits<int32_t>::max()));
  if (ExpectMode) {
    FSock->SendString(head);
    if (FSock->LastError != 0) return;
    ByteString line;
    for (int i = 0; i < kMaxHeadLines; ++i) {
      line = RecvHeadLine();
      if (!line.empty() || FSock->LastError != 0 || !FResponseError.empty()) break;
    }
    if (!FResponseError.empty()) return;
    const std::string status = platform::AnsiToUtf8(line);
    DecodeStatus(status);
    if (FResultCode >= 100 && FResultCode <= 199 && FResultCode != 101) {
      if (!SkipInterimHead()) return;
      KeptStatus.clear();
      FUploadSize = bodyLength;
      FSock->SendBuffer(body, bodyLength);
    } else {
      KeptStatus = status;
    }
    return;
  }
  if (BodySize > 0 && BodySize < 65536) {
    const ByteString all = head + ByteString(body, static_cast<size_t>(BodySize));
    FUploadSize = static_cast<int32_t>(all.size());
    FSock->SendString(all);
  } else if (BodySize >= 65536) {
    FSock->SendString(head);
    if (FSock->LastError != 0) return;
    FUploadSize = bodyLength;
    FSock->SendBuffer(body, bodyLength);
  } else {
    FSock->SendString(head);
  }
}

ByteString THTTPSend::RecvHeadLine() {
  // A line ends at LF (RFC 9112 2.2); the CR before it is dropped, a CR anywhere else
  // would be read by some peers as a line end and by others not.
  ByteString line = FSock->RecvTerminated(Timeout, "\n");
  if (FSock->LastError != 0) return {};
  FHeadBytes += line.size() + 1;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (FHeadBytes > kMaxHeadBytes)
    FResponseError = "the server's response head is larger than " + std::to_string(kMaxHeadBytes / 1024) + " KiB";
  else if (line.find('\r') != ByteString::npos) FResponseError = "the server sent a head line ended by a lone CR";
  else if (line.find('\0') != ByteString::npos) FResponseError = "the server sent a NUL byte in the response head";
  return line;
}

bool THTTPSend::SkipInterimHead() {
  for (int i = 0; i < kMaxHeadLines; ++i) {
    const ByteString line = RecvHeadLine();
    if (FSock->LastError != 0 || !FResponseError.empty()) return false;
    if (line.empty()) return true;
  }
  FSock->LastError = WSAENOBUFS;
  FSock->ExceptCheck();
  return false;
}

void THTTPSend::ReadStatusLines(const std::string& KeptStatus) {
  std::string kept = KeptStatus;
  for (int lines = 0;; ++lines) {
    if (lines >= kMaxHeadLines) {
      FSock->LastError = WSAENOBUFS;
      FSock->ExceptCheck();
      return;
    }
    std::string line;
    if (!kept.empty()) {
      line.swap(kept);
    } else {
      const ByteString raw = RecvHeadLine();
      if (!FResponseError.empty()) {
        FResultCode = 0;  // no status understood
        return;
      }
      if (raw.empty() && FSock->LastError == 0) continue;
      line = platform::AnsiToUtf8(raw);
      if (!StartsWith(rtl::UpperCaseAscii(line), "HTTP/")) {
        // A reply without a status line: what came is the start of the body.
        WriteBytesToStream(FDocument, raw + "\r\n");
        FResultCode = 0;
        return;
      }
    }
    FHeaders.Add(line);
    if (!WellFormedStatusLine(line)) {
      FResultCode = 0;
      FResponseError = "the server sent a status line without a three-digit status code";
      return;
    }
    DecodeStatus(line);
    if (FResultCode < 100 || FResultCode > 199) return;
    // Interim replies (RFC 9110 15.2) come before the final one and are skipped with
    // their header lines; only a switch of protocols, never asked for, ends the exchange.
    if (FResultCode == 101) {
      FResponseError = "the server switched protocols (status 101), which this client never asked for";
      return;
    }
    if (!SkipInterimHead()) return;
  }
}

bool THTTPSend::ReadHeaderLines(bool ProxyMode, int64_t& BodySize) {
  bool closeFlag = Protocol != "1.1";
  if (!FResponseError.empty()) return true;
  if (FHeaders.Count() == 0) return closeFlag;
  rtl::TStringList raw;
  for (;;) {
    if (raw.Count() >= kMaxHeadLines) {
      FSock->LastError = WSAENOBUFS;
      FSock->ExceptCheck();
      break;
    }
    const ByteString line = RecvHeadLine();
    if (!FResponseError.empty()) return true;
    raw.Add(platform::AnsiToUtf8(line));
    if (line.empty() || FSock->LastError != 0) break;
  }
  bool lengthSeen = false;
  std::vector<std::string> codings;
  std::string codingText;
  for (int i = 0; i < raw.Count();) {
    const std::string line = NextHeaderLine(raw, i);
    FHeaders.Add(line);
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if ((colon == std::string::npos || colon == 0) && FSock->LastError == 0) {
      FResponseError = "the server sent a header line without a field name and colon";
      return true;
    }
    const std::string upper = rtl::UpperCaseAscii(line);
    if (StartsWith(upper, "CONTENT-LENGTH:")) {
      const int64_t size = ParseContentLength(rtl::Trim(TextAfter(line, ":")));
      // A length that is not a number, or two that disagree, leave the body's end unknown.
      if (size == -1) FResponseError = "the server sent a malformed Content-Length";
      else if (lengthSeen && size != BodySize) FResponseError = "the server sent conflicting Content-Length values";
      lengthSeen = true;
      BodySize = size;
      if (BodySize != -1 && FTransferEncoding == TE_UNKNOWN) FTransferEncoding = TE_IDENTITY;
    }
    if (StartsWith(upper, "CONTENT-TYPE:")) MimeType = rtl::Trim(TextAfter(line, ":"));
    if (StartsWith(upper, "TRANSFER-ENCODING:")) {
      const std::string value = rtl::Trim(TextAfter(line, ":"));
      codingText += (codingText.empty() ? "" : ", ") + value;
      for (auto& c : TransferCodings(value)) codings.push_back(std::move(c));
    }
    const bool mentionsClose = upper.find("CLOSE") != std::string::npos;
    if (ProxyMode && StartsWith(upper, "PROXY-CONNECTION:") && mentionsClose) closeFlag = true;
    if (StartsWith(upper, "CONNECTION:") && mentionsClose) closeFlag = true;
  }
  // Chunked is the one coding read here; a body in any other would be stored as its
  // encoded bytes, so it is refused rather than taken for the file.
  std::erase(codings, std::string("identity"));
  if (codings.size() == 1 && codings[0] == "chunked") {
    // A length beside chunked framing is not to be trusted for this connection's next reply.
    if (lengthSeen) closeFlag = true;
    FTransferEncoding = TE_CHUNKED;
  } else if (!codings.empty()) {
    FResponseError =
        "the server sent the body with Transfer-Encoding " + codingText + ", which this client does not decode";
  }
  return closeFlag;
}

bool THTTPSend::DocumentOverBound() {
  if (MaxDocumentSize <= 0 || FDocument.Size() <= MaxDocumentSize) return false;
  FResponseError =
      "the server's reply is larger than the " + std::to_string(MaxDocumentSize) + " bytes this client keeps in memory";
  return true;
}

bool THTTPSend::ReadBodyToClose() {
  for (;;) {
    const ByteString packet = FSock->RecvPacket(Timeout);
    WriteBytesToStream(FDocument, packet);
    if (FSock->LastError != 0 || DocumentOverBound()) break;
  }
  // Only an orderly close ends such a body; a reset may have cut it anywhere.
  if (FSock->LastError != WSAECONNRESET || FSock->PeerReset) return false;
  // Under TLS the orderly close is the peer's close_notify: a bare TCP close may be an
  // attacker's cut (RFC 8446 6.1).
  if (FSock->SSL()->SSLEnabled && !FSock->SSL()->PeerSentCloseNotify()) {
    FResponseError = "the server closed the TLS connection without close_notify, so the body may be cut short";
    return false;
  }
  FSock->ResetLastError();
  return true;
}

bool THTTPSend::ReadBodySized(int64_t Size) {
  if (Size < 1) return true;
  FDownloadSize = Size;
  // In slices, so that a body held in memory stops at its bound rather than at its end.
  constexpr int64_t kSlice = 65536;
  for (int64_t left = Size; left > 0;) {
    const int64_t slice = MaxDocumentSize > 0 ? std::min(left, kSlice) : left;
    FSock->RecvStreamSize(FDocument, Timeout, slice);
    FDocument.Seek(0, rtl::soEnd);
    if (FSock->LastError != 0 || DocumentOverBound()) return false;
    left -= slice;
  }
  return true;
}

bool THTTPSend::ReadBodyChunked() {
  int64_t total = 0;
  for (;;) {
    const ByteString line = FSock->RecvString(Timeout);
    if (FSock->LastError != 0) return false;
    const int64_t size = ParseChunkSize(rtl::Trim(line));
    // A size line that is not hexadecimal, or a body beyond the counters, is a broken
    // body, not its end.
    if (size < 0 || size > kMaxCountedBody - total) {
      FResponseError = "the server sent a malformed chunk size line";
      return false;
    }
    if (size == 0) return true;
    total += size;
    if (!ReadBodySized(size)) return false;
    // The chunk's data ends with an empty line.
    const ByteString end = FSock->RecvString(Timeout);
    if (FSock->LastError != 0) return false;
    if (!end.empty()) {
      FResponseError = "a chunk is longer than its size line says";
      return false;
    }
  }
}

bool THTTPSend::CookieGoesToRequest(const std::string& Name) const {
  const auto scope = FCookieScopes.find(Name);
  if (scope == FCookieScopes.end()) return true;  // the caller's own cookie
  return scope->second.Host == FRequestHost && (FRequestTls || !scope->second.Secure);
}

void THTTPSend::CollectCookies() {
  for (const auto& line : FHeaders.Lines()) {
    if (!StartsWith(rtl::LowerCaseAscii(line), "set-cookie:")) continue;
    std::string attributes = TextAfter(line, ":");
    const std::string pair = rtl::Trim(TakeToken(attributes, ";"));
    const std::string name = rtl::Trim(TextBefore(pair, "="));
    if (name.empty() || pair.size() > kMaxCookieLength) continue;
    const std::string value = rtl::Trim(TextAfter(pair, "="));
    bool secure = false;
    while (!attributes.empty())
      if (rtl::LowerCaseAscii(rtl::Trim(TextBefore(TakeToken(attributes, ";"), "="))) == "secure") secure = true;
    // A cookie the store has no room for is dropped, never the request head grown by it.
    const bool known = FCookies.IndexOfName(name) >= 0;
    if (!value.empty() && !known) {
      size_t bytes = pair.size();
      for (const auto& kept : FCookies.Lines()) bytes += kept.size() + 2;
      if (FCookies.Count() >= kMaxCookies || bytes > kMaxCookieBytes) continue;
    }
    FCookies.SetValues(name, value);
    if (value.empty()) FCookieScopes.erase(name);
    else FCookieScopes[name] = {FRequestHost, secure};
  }
}

}  // namespace qelvo::net
