#include "download/qv_http_download.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "download/file_names.h"
#include "download/http_validator.h"
#include "download/messages.h"
#include "download/qv_download.h"
#include "download/schemes.h"
#include "net/ssl_default.h"
#include "net/text_util.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/sockets.h"
#include "rtl/text.h"

namespace qelvo::download {

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string EscapeControls(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

TQvHTTPDownload::TQvHTTPDownload(TQvComponent* AOwner)
    : TQvDownloadClass(AOwner), fHTTPSend(std::make_unique<net::THTTPSend>()) {
  BindSocket(fHTTPSend->Sock(), &fHTTPSend->Document());
  fHTTPSend->OnBodyStart = [this] { OnBodyStart(); };
  // The file's bytes leave the document as they arrive; what stays is a body that is not
  // the file (an error page, the probe's answer), which has no reason to be large.
  fHTTPSend->MaxDocumentSize = 1 << 20;
  fCountFromBodyStart = true;
  fHTTPSend->Sock()->SetSSLClass(net::DefaultSSLClass());
}

TQvHTTPDownload::~TQvHTTPDownload() {
  UnbindSocket();
  fHTTPSend->OnBodyStart = nullptr;
  fHTTPSend.reset();
}

void TQvHTTPDownload::ApplyProxySettings() {
  fHTTPSend->ProxyHost = Proxy->ProxyHost;
  // An empty port means the client's own default rather than no port at all.
  if (!Proxy->ProxyPort.empty()) fHTTPSend->ProxyPort = Proxy->ProxyPort;
  fHTTPSend->ProxyUser = Proxy->ProxyUser;
  fHTTPSend->ProxyPass = Proxy->ProxyPass;
  fHTTPSend->Timeout = Proxy->ProxyTimeout;
  ApplyTLS(fOwner->TLS(), *fHTTPSend->Sock()->SSL());
}

void TQvHTTPDownload::StartDownload() {
  const bool redirected = DownloadStatus() == stRedirect;
  std::string name;
  if (redirected) {
    name = fPartName;
  } else {
    fRedirects = 0;
    fRedirectLimitReached = false;
    fStopReason.clear();
    ApplyProxySettings();
    if (!DownloadNomeArq().empty()) name = WithPartSuffix(DownloadNomeArq());
    else if (!DerivePartFileName(name)) return;
  }
  if (name.empty()) throw Exception(kMsgNoFileName);
  fPartName = name;
  fFilePart = name;
  OpenPartFile();

  fHTTPSend->Clear();
  PrepareResume();
  fHTTPSend->RangeStart = fBytesResumed;
  fLastSocketError.clear();
  fLastSocketErrorCode = 0;
  fStartOver = false;
  const TQvDownloadSettings& settings = Settings();
  if (settings.OnBeforeDownload) settings.OnBeforeDownload(this);
  // Read after OnBeforeDownload, which may still change the URL.
  if (!redirected) fRequestUrl = settings.DownloadUrl;
  fHTTPSend->HTTPMethod("GET", fRequestUrl);
  if (fStartOver && fFileStream != nullptr) {
    // The part file is longer than the server's file: it was emptied, ask for all of it.
    fStartOver = false;
    fHTTPSend->Clear();
    fHTTPSend->HTTPMethod("GET", fRequestUrl);
  }
  DiscardEmptyPartFile();
  if (settings.OnAfterDownload) settings.OnAfterDownload(this);
}

void TQvHTTPDownload::PrepareResume() {
  if (fBytesResumed <= 0) return;
  rtl::TDateTime stamp = 0;
  if (!platform::FileGetDate(fFilePart, stamp) ||
      std::fabs(stamp - kNoValidatorStamp) < 0.5 / 86400.0) {
    // Bytes the server gave no date for cannot be checked against what it serves now.
    RestartPartFile();
    return;
  }
  fHTTPSend->Headers().Add("If-Range: " + FormatHttpDate(stamp));
}

void TQvHTTPDownload::OnBodyStart() {
  fResultCode = fHTTPSend->ResultCode();
  fDownloadSize = fHTTPSend->DownloadSize();
  if (fResultCode != 200 && fResultCode != 206) return;
  RestartOnWholeBody();
  if (fResultCode == 206 && !RangeContinuesPartFile()) return;
  rtl::TDateTime modified = 0;
  fPartFileStamp = ParseHttpDate(HeaderValue("Last-Modified"), modified) ? modified : kNoValidatorStamp;
  BodyStarted(fSock, static_cast<int64_t>(fSock->LineBuffer.size()));
}

bool TQvHTTPDownload::DerivePartFileName(std::string& partName) {
  std::string name = FileNameFromUrlPath(net::SplitUrl(DownloadUrl()).Path);
  if (name.empty()) {
    if (!ProbeFileName(name)) return false;
    // A name the server chose never replaces a file that is already there.
    const std::string folder = NormalizeFolder(DownloadDest());
    if (!name.empty() && platform::FileExists(folder + name))
      throw EQvFileError(
          MsgServerNameExists(name, folder),
          "the server named the file " + EscapeControls(name) + ", which already exists; it is not replaced",
          folder + name);
  }
  partName = name.empty() ? "" : name + kPartSuffix;
  return true;
}

// Asks the server for the first bytes and takes the name it offers; a redirected probe
// takes the name from the new location, probing that in turn when it has none. Each
// request has its OnBeforeDownload and OnAfterDownload, so what the application sets on
// the client there (a heartbeat that notices a stop) holds for the probe too. An answer
// without a name leaves name empty; no answer, an error status or a redirect the download
// would not follow ends the download with that reason.
bool TQvHTTPDownload::ProbeFileName(std::string& name) {
  struct ProbeScope {
    bool& flag;
    explicit ProbeScope(bool& f) : flag(f) { flag = true; }
    ~ProbeScope() { flag = false; }
  } scope(fProbing);
  const TQvDownloadSettings& settings = Settings();
  std::string url;
  for (int hop = 0;; ++hop) {
    fHTTPSend->Clear();
    fHTTPSend->RangeEnd = kProbeRangeEnd;
    fLastSocketError.clear();
    fLastSocketErrorCode = 0;
    if (settings.OnBeforeDownload) settings.OnBeforeDownload(this);
    if (hop == 0) url = settings.DownloadUrl;  // read after the event, which may change it
    fHTTPSend->HTTPMethod("GET", url);
    if (settings.OnAfterDownload) settings.OnAfterDownload(this);
    fResultCode = fHTTPSend->ResultCode();
    fDownloadSize = fHTTPSend->DownloadSize();
    if (DownloadStatus() == stPause || DownloadStatus() == stStop) return false;
    fHTTPSend->Sock()->StopFlag = false;  // the abort of a probe whose range was ignored
    const rtl::TStringList& headers = fHTTPSend->Headers();
    for (int i = 0; i < headers.Count(); ++i) {
      name = FileNameFromHeaderLine(headers[i]);
      if (!name.empty()) return true;
    }
    // 416: a range of an empty file. An answer, only without a name.
    if (fResultCode == 200 || fResultCode == 206 || fResultCode == 416) return true;
    const std::string location = LocationHeader();
    if (fResultCode != 302 || location.empty()) return false;
    if (hop >= kMaxRedirects) {
      fRedirectLimitReached = true;
      return false;
    }
    const std::string target = RedirectTarget(location, url);
    fStopReason = RedirectRefusal(target, url);
    if (!fStopReason.empty()) return false;
    url = target;
    name = FileNameFromUrlPath(net::SplitUrl(url).Path);
    if (!name.empty()) return true;
  }
}

std::string TQvHTTPDownload::LocationHeader() const {
  const rtl::TStringList& headers = fHTTPSend->Headers();
  for (int i = 0; i < headers.Count(); ++i)
    if (StartsWithNoCase(headers[i], "Location:")) return Trimmed(headers[i].substr(9));
  return "";
}

void TQvHTTPDownload::SocketStatusHook(net::TBlockSocket* Sender, net::THookSocketReason Reason,
                                       const std::string& Value) {
  fResultCode = fHTTPSend->ResultCode();
  fDownloadSize = fHTTPSend->DownloadSize();
  if (Reason == net::HR_Error) {
    fLastSocketError = Value;
    fLastSocketErrorCode = std::atoi(Value.c_str());
  }
  if (Reason == net::HR_ReadCount) {
    // A server that ignores the probe's range would send the whole file into memory.
    if (fProbing && fDownloadSize > kProbeRangeEnd + 1) fHTTPSend->Abort();
    RestartOnWholeBody();
  }
  if (Reason != net::HR_SocketClose) {
    // The body's start was reported with its figures (OnBodyStart); a chunk's size later
    // is not the file's.
    if (Reason == net::HR_ReadCount && fBodyStarted) return;
    TQvDownloadClass::SocketStatusHook(Sender, Reason, Value);
    return;
  }
  if (fResultCode == 500) return;  // the close that opens a connection, or a failed connect
  if (fResultCode == 302) {
    if (!fProbing) FollowRedirect();  // the probe follows its redirects itself
    return;
  }
  if (fResultCode == 416 && PartFileAlreadyWhole()) {
    ClosePartFile();
    FinishPartFile();
    RaiseHookStatus(Sender, Reason);
    return;
  }
  if (fResultCode == 416 && fBytesResumed > 0 && fFileStream != nullptr && !fStartOver) {
    // The server's file is shorter than the part file: these bytes are of another version.
    RestartPartFile();
    fStartOver = true;
    RaiseHookStatus(Sender, Reason);
    return;
  }
  RestartOnWholeBody();
  // A body short enough to arrive with the head raises no body read: the transfer is
  // still a download, not a resume that never started.
  if (DownloadStatus() == stResume && fFileStream != nullptr && (fResultCode == 200 || fResultCode == 206))
    WriteStatus(stDownload);
  TQvDownloadClass::SocketStatusHook(Sender, Reason, Value);
}

void TQvHTTPDownload::RestartOnWholeBody() {
  if (fResultCode == 200 && fBytesResumed > 0 && fFileStream != nullptr && DownloadStatus() == stResume)
    RestartPartFile();
}

// "Content-Range: bytes */<total>" naming exactly the resumed size.
bool TQvHTTPDownload::PartFileAlreadyWhole() const {
  if (fFileStream == nullptr || fBytesResumed <= 0) return false;
  const rtl::TStringList& headers = fHTTPSend->Headers();
  for (int i = 0; i < headers.Count(); ++i) {
    if (!StartsWithNoCase(headers[i], "Content-Range:")) continue;
    const std::string value = Trimmed(headers[i].substr(14));
    const size_t slash = value.rfind('/');
    if (!StartsWithNoCase(value, "bytes") || slash == std::string::npos) return false;
    const std::string total = value.substr(slash + 1);
    return !total.empty() && total.find_first_not_of("0123456789") == std::string::npos && total.size() < 11 &&
           std::stoll(total) == fBytesResumed;
  }
  return false;
}

std::string TQvHTTPDownload::HeaderValue(const char* name) const {
  const std::string prefix = std::string(name) + ":";
  const rtl::TStringList& headers = fHTTPSend->Headers();
  for (int i = 0; i < headers.Count(); ++i)
    if (StartsWithNoCase(headers[i], prefix)) return Trimmed(headers[i].substr(prefix.size()));
  return "";
}

TQvHTTPDownload::TContentRange TQvHTTPDownload::ResponseContentRange() const {
  TContentRange r;
  const std::string value = HeaderValue("Content-Range");
  if (!StartsWithNoCase(value, "bytes ")) return r;
  const std::string spec = Trimmed(value.substr(6));
  const size_t dash = spec.find('-');
  const size_t slash = spec.find('/');
  if (dash == std::string::npos || slash == std::string::npos || slash < dash) return r;
  auto number = [](const std::string& text, int64_t& out) {
    uint64_t v = 0;
    if (!net::ParseDecimal(text, v, 18)) return false;
    out = static_cast<int64_t>(v);
    return true;
  };
  r.valid = number(spec.substr(0, dash), r.first) && number(spec.substr(dash + 1, slash - dash - 1), r.last) &&
            number(spec.substr(slash + 1), r.total) && r.first <= r.last && r.last < r.total;
  return r;
}

bool TQvHTTPDownload::RangeContinuesPartFile() const {
  const TContentRange r = ResponseContentRange();
  if (!r.valid || r.first != fBytesResumed || r.last != r.total - 1) return false;
  const bool sized = fHTTPSend->TransferEncoding() == net::TE_IDENTITY;
  return !sized || fHTTPSend->DownloadSize() == r.last - r.first + 1;
}

// A partial body is the file's continuation only when its range says so.
bool TQvHTTPDownload::DocumentHoldsFileData() const {
  if (fResultCode == 200) return true;
  return fResultCode == 206 && RangeContinuesPartFile();
}

bool TQvHTTPDownload::TransferComplete() {
  if (!fHTTPSend->BodyComplete()) return false;
  if (fResultCode == 206 && !RangeContinuesPartFile()) return false;
  // A body read that failed leaves its error on the socket; a drained, normal close and
  // a close-delimited body ended by the peer leave none.
  if (fHTTPSend->Sock()->LastError != 0) return false;
  const int64_t received = DocumentReceived();
  if (platform::FileSize(fFilePart) != fBytesResumed + received) return false;
  if (fHTTPSend->TransferEncoding() == net::TE_IDENTITY) return received == fHTTPSend->DownloadSize();
  return true;
}

void TQvHTTPDownload::FollowRedirect() {
  WriteStatus(stRedirect);
  const std::string location = LocationHeader();
  ClosePartFile();  // the redirect's own body never belongs to the file
  if (location.empty()) return;
  if (fRedirects >= kMaxRedirects) {
    fRedirectLimitReached = true;
    return;
  }
  const std::string target = RedirectTarget(location, fRequestUrl);
  fStopReason = RedirectRefusal(target, fRequestUrl);
  if (!fStopReason.empty()) return;
  ++fRedirects;
  fRequestUrl = target;
  StartDownload();
}

std::string TQvHTTPDownload::UnfinishedReason() const { return Finished() ? "" : Outcome().Reason; }

namespace {

// Statuses that say "not now" rather than "no": the same request may well succeed later.
bool TransientStatus(int32_t code) {
  return code == 408 || code == 429 || code == 500 || code == 502 || code == 503 || code == 504;
}

// A failed connection or read, classified by its Windows Sockets error.
TDownloadOutcome SocketFailure(int32_t code, std::string reason) {
  switch (code) {
    case net::WSAETIMEDOUT:
      return TDownloadOutcome::Failed(TOutcomeClass::Transient, TFailureKind::Timeout, std::move(reason));
    case net::WSAHOST_NOT_FOUND:
    case platform::wsa::WSANO_DATA:
      return TDownloadOutcome::Failed(TOutcomeClass::Permanent, TFailureKind::Network, std::move(reason));
    default: return TDownloadOutcome::Failed(TOutcomeClass::Transient, TFailureKind::Network, std::move(reason));
  }
}

}  // namespace

int32_t TQvHTTPDownload::RetryAfterSeconds() const {
  const std::string value = HeaderValue("Retry-After");
  uint64_t seconds = 0;
  if (net::ParseDecimal(value, seconds, 9)) return static_cast<int32_t>(seconds);
  rtl::TDateTime when = 0;
  if (!ParseHttpDate(value, when)) return -1;
  const double left = (when - platform::Now()) * 86400.0;
  return left <= 0 ? 0 : static_cast<int32_t>(std::min(left, 1e9));
}

TDownloadOutcome TQvHTTPDownload::DescribeFailure() const {
  using O = TDownloadOutcome;
  if (!fStopReason.empty()) return O::Failed(TOutcomeClass::Permanent, TFailureKind::Protocol, fStopReason);
  if (fRedirectLimitReached)
    return O::Failed(TOutcomeClass::Permanent, TFailureKind::Protocol,
                     "more than " + std::to_string(kMaxRedirects) + " redirects");
  const int32_t code = fResultCode;
  if (code == 206 && !RangeContinuesPartFile())
    return O::Failed(TOutcomeClass::Permanent, TFailureKind::Protocol,
                     "the server answered 206 for a range that does not continue the part file");
  // 500 with a socket error is the client's own code for a connection that failed.
  if (code != 200 && code != 206 && code != 0 && !(code == 500 && !fLastSocketError.empty())) {
    std::string why;
    if (code == 404 || code == 410) {
      why = "the server has no such file (HTTP " + std::to_string(code) + ")";
    } else {
      why = "HTTP status " + std::to_string(code);
      if (!fHTTPSend->ResultString().empty()) why += " " + EscapeControls(fHTTPSend->ResultString());
    }
    O o = O::Failed(TransientStatus(code) ? TOutcomeClass::Transient : TOutcomeClass::Permanent,
                    TFailureKind::HttpStatus, why);
    o.HttpStatus = code;
    o.Detail = std::to_string(code);
    if (!fHTTPSend->ResultString().empty()) o.Detail += " " + EscapeControls(fHTTPSend->ResultString());
    o.RetryAfterSeconds = RetryAfterSeconds();
    return o;
  }
  if (!fHTTPSend->ResponseError().empty())
    return O::Failed(TOutcomeClass::Permanent, TFailureKind::Protocol, fHTTPSend->ResponseError());
  const net::TTCPBlockSocket& sock = *fHTTPSend->Sock();
  const int64_t held = fBytesResumed + DocumentReceived();
  if (fLastSocketErrorCode == net::WSAECONNRESET && code != 0 && !sock.PeerReset) {
    std::string why = "the server closed the connection after " + std::to_string(held);
    if (fHTTPSend->TransferEncoding() == net::TE_IDENTITY)
      why += " of " + std::to_string(fBytesResumed + fHTTPSend->DownloadSize());
    return O::Failed(TOutcomeClass::Transient, TFailureKind::Network, why + " bytes");
  }
  if (fLastSocketErrorCode == net::WSASYSNOTREADY) {  // the TLS layer's failure
    const std::string detail = fLastSocketError.substr(fLastSocketError.find(',') + 1);
    O o = O::Failed(TOutcomeClass::Permanent, TFailureKind::Verification,
                    "TLS with " + fHTTPSend->TargetHost + " failed: " + detail);
    o.Detail = detail;
    return o;
  }
  if (!fLastSocketError.empty()) {
    const size_t comma = fLastSocketError.find(',');
    const std::string detail = fLastSocketError.substr(0, comma) +
                               (comma == std::string::npos ? "" : ": " + fLastSocketError.substr(comma + 1));
    O o = SocketFailure(fLastSocketErrorCode, "socket error " + detail);
    o.Detail = detail;
    return o;
  }
  if (code == 0) return O::Failed(TOutcomeClass::Transient, TFailureKind::Network, "no HTTP answer");
  return TQvDownloadClass::DescribeFailure();
}

// A switch of driver (ftp://) is refused with its reason rather than half-followed; https://
// is followed through the client's TLS layer, which checks the new host's certificate.
std::string TQvHTTPDownload::RedirectRefusal(const std::string& target, const std::string& from) const {
  const TScheme* to = SchemeOfUrl(target);
  if (to == nullptr || to->Driver != protHTTP)
    return "the server redirected to " + EscapeControls(target) + ", which this download does not follow";
  const TScheme* was = SchemeOfUrl(from);
  if (was != nullptr && was->Tls && !to->Tls && !fOwner->TLS().FollowRedirectToHttp)
    return "the server redirected to " + EscapeControls(target) +
           ", a downgrade from https to plain http that this download does not follow";
  return "";
}

std::string TQvHTTPDownload::RedirectTarget(const std::string& location, const std::string& base) {
  // A URL given without its scheme is an http:// one (as SplitUrl reads it).
  return net::ResolveReference(base.find("://") == std::string::npos ? "http://" + base : base, location);
}

}  // namespace qelvo::download
