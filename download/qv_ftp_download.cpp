#include "download/qv_ftp_download.h"

#include "download/file_names.h"
#include "download/qv_download.h"
#include "net/codec_util.h"
#include "net/ftp_url.h"
#include "net/ssl_default.h"
#include "net/text_util.h"
#include "platform/file_system.h"

namespace qelvo::download {

TQvFTPDownload::TQvFTPDownload(TQvComponent* AOwner)
    : TQvDownloadClass(AOwner), fFTPSend(std::make_unique<net::TFTPSend>()) {
  BindSocket(fFTPSend->DSock(), &fFTPSend->DataStream());
  // The control connection and the active mode's listener wait too: the greeting, the
  // replies, the server's data connection.
  WatchSocket(*fFTPSend->Sock());
  WatchSocket(*fFTPSend->ListenSock());
  fFTP = &fOwner->FTP();
  fFTPSend->SetSSLClass(net::DefaultSSLClass());
}

TQvFTPDownload::~TQvFTPDownload() {
  UnbindSocket();
  UnwatchSocket(*fFTPSend->Sock());
  UnwatchSocket(*fFTPSend->ListenSock());
  fFTP = nullptr;
  fFTPSend.reset();
}

// The settings name the server when they name a host; otherwise the URL does, with its
// port and, when the settings give none, its user and password.
void TQvFTPDownload::ApplySettings(const net::TUrlParts& Url) {
  net::TFTPSend& ftp = *fFTPSend;
  if (!fFTP->FtpHost.empty()) {
    ftp.TargetHost = fFTP->FtpHost;
    ftp.TargetPort = fFTP->FtpPort.empty() ? net::cFtpProtocol : fFTP->FtpPort;
  } else {
    ftp.TargetHost = Url.Host;
    ftp.TargetPort = Url.Port.empty() ? net::cFtpProtocol : Url.Port;
  }
  if (!fFTP->FtpUser.empty() || !fFTP->FtpPass.empty()) {
    if (!fFTP->FtpUser.empty()) ftp.UserName = fFTP->FtpUser;
    ftp.Password = fFTP->FtpPass;
  } else if (!Url.User.empty()) {
    ftp.UserName = net::PercentDecode(Url.User);
    ftp.Password = net::PercentDecode(Url.Password);
  }
  ftp.Timeout = fFTP->FtpTimeout;
  // ftps:// is TLS from the first byte (port 990); ftp:// may be asked to require AUTH TLS.
  const TQvTLS& tls = fOwner->TLS();
  ftp.FullSSL = rtl::UpperCaseAscii(Url.Protocol) == "FTPS";
  ftp.AutoTLS = !ftp.FullSSL && tls.FtpRequireTLS;
  ftp.RequireTLS = ftp.AutoTLS;
  ftp.TLSonData = true;
  ApplyTLS(tls, *ftp.Sock()->SSL());
}

namespace {

// An FTP reply that ends a transfer: 4xx is "try again later" by the protocol's own
// definition, 5xx is "no".
TDownloadOutcome ReplyFailure(int32_t code, const std::string& reply, TFailureKind kind) {
  std::string why = code == 550 ? "the server has no such file (FTP " + reply + ")" : "FTP reply " + reply;
  TDownloadOutcome o =
      TDownloadOutcome::Failed(code / 100 == 4 ? TOutcomeClass::Transient : TOutcomeClass::Permanent, kind, why);
  o.HttpStatus = code;
  o.Detail = reply;
  return o;
}

TDownloadOutcome SocketFailure(const net::TTCPBlockSocket& sock) {
  const std::string detail = std::to_string(sock.LastError) + ": " + sock.LastErrorDesc;
  TDownloadOutcome o =
      sock.LastError == net::WSAETIMEDOUT
          ? TDownloadOutcome::Failed(TOutcomeClass::Transient, TFailureKind::Timeout, "socket error " + detail)
      : sock.LastError == net::WSAHOST_NOT_FOUND
          ? TDownloadOutcome::Failed(TOutcomeClass::Permanent, TFailureKind::Network, "socket error " + detail)
          : TDownloadOutcome::Failed(TOutcomeClass::Transient, TFailureKind::Network, "socket error " + detail);
  o.Detail = detail;
  return o;
}

}  // namespace

// Why Login failed; a refused TLS handshake is named as such, with the host.
TDownloadOutcome TQvFTPDownload::DescribeLoginFailure() const {
  const net::TTCPBlockSocket& sock = *fFTPSend->Sock();
  if (sock.LastError == net::WSASYSNOTREADY && !sock.LastErrorDesc.empty())
    return TDownloadOutcome::Failed(TOutcomeClass::Permanent, TFailureKind::Verification,
                                    "TLS with " + fFTPSend->TargetHost + " failed: " + sock.LastErrorDesc);
  if (fFTPSend->RequireTLS && !fFTPSend->IsTLS() && sock.LastError == 0)
    return TDownloadOutcome::Failed(TOutcomeClass::Permanent, TFailureKind::Verification,
                                    "the server does not offer TLS (AUTH TLS: " + fFTPSend->ResultString() + ")");
  if (fFTPSend->ResultCode() != 0)
    return ReplyFailure(fFTPSend->ResultCode(), fFTPSend->ResultString(), TFailureKind::Login);
  if (sock.LastError != 0) return SocketFailure(sock);
  return TDownloadOutcome::Failed(TOutcomeClass::Transient, TFailureKind::Network, "no FTP answer");
}

// A CWD of the URL's folders that the server refused.
TDownloadOutcome TQvFTPDownload::DescribeFolderFailure(const std::string& folder) const {
  const int32_t code = fFTPSend->ResultCode();
  if (code == 0) return SocketFailure(*fFTPSend->Sock());
  TDownloadOutcome o = ReplyFailure(code, fFTPSend->ResultString(), TFailureKind::HttpStatus);
  if (code == 550) o.Reason = "the server has no folder \"" + folder + "\" (FTP " + o.Detail + ")";
  return o;
}

// The client's own account of a failed retrieval, by its kind.
TDownloadOutcome TQvFTPDownload::DescribeClientFailure() const {
  using F = net::TFTPSend;
  struct Row {
    F::TFailCause cause;
    TOutcomeClass c;
    TFailureKind kind;
  };
  static constexpr Row kRows[] = {
      {F::fcLocal, TOutcomeClass::Permanent, TFailureKind::Unsupported},
      {F::fcData, TOutcomeClass::Transient, TFailureKind::Network},
      {F::fcTooMuch, TOutcomeClass::Permanent, TFailureKind::Protocol},
      {F::fcCut, TOutcomeClass::Transient, TFailureKind::Network},
      {F::fcRest, TOutcomeClass::Permanent, TFailureKind::Protocol},
  };
  for (const Row& r : kRows)
    if (r.cause == fClientFailCause) {
      TDownloadOutcome o = TDownloadOutcome::Failed(r.c, r.kind, fClientFailReason);
      o.Detail = fClientFailReason;
      return o;
    }
  return TDownloadOutcome::Failed(TOutcomeClass::Transient, TFailureKind::Network, fClientFailReason);
}

TDownloadOutcome TQvFTPDownload::DescribeFailure() const {
  if (!fSetupOutcome.Finished()) return fSetupOutcome;
  if (!fClientFailReason.empty()) return DescribeClientFailure();
  const int32_t code = fFinalReplyCode;
  if (code != 0 && code / 100 != 2) return ReplyFailure(code, fFinalReply, TFailureKind::HttpStatus);
  if (code == 0) {
    const net::TTCPBlockSocket& sock = *fFTPSend->Sock();
    if (sock.LastError != 0) return SocketFailure(sock);
    return TDownloadOutcome::Failed(TOutcomeClass::Transient, TFailureKind::Network, "no FTP answer");
  }
  return TQvDownloadClass::DescribeFailure();
}

void TQvFTPDownload::StartDownload() {
  const net::TUrlParts url = net::SplitUrl(DownloadUrl());
  const net::TFtpUrlPath path = net::ParseFtpUrlPath(url.Path);
  fRemotePath = path.Name;
  fRemoteSize = -1;
  fFinalReplyCode = 0;
  fFinalReply.clear();
  fSetupOutcome = {};
  fClientFailCause = net::TFTPSend::fcNone;
  fClientFailReason.clear();
  // Refused before connecting: nothing of it may reach a server. The proxy is refused
  // rather than passed by: the user asked for the traffic to go through it.
  const std::string refusal =
      !path.Error.empty() ? path.Error
      : Proxy != nullptr && !Proxy->ProxyHost.empty()
          ? "ftp:// through a proxy is not supported (proxy " + Proxy->ProxyHost + "); download it without the proxy"
          : "";
  if (!refusal.empty()) {
    fSetupOutcome = TDownloadOutcome::Failed(TOutcomeClass::Permanent, TFailureKind::Unsupported, refusal);
    return;
  }

  struct LogoutAtEnd {
    net::TFTPSend& ftp;
    ~LogoutAtEnd() {
      try {
        ftp.Logout();
      } catch (...) {
        // The transfer's own outcome (or exception) is what the caller needs to see.
      }
    }
  } logout{*fFTPSend};

  ApplySettings(url);
  // The part file is always the name plus ".part": a remote "backup.part" is saved as
  // "backup.part" and never finishes as (replacing) "backup".
  std::string name = DownloadNomeArq().empty() ? SafeFileName(path.Name) : DownloadNomeArq();
  if (!name.empty()) name += kPartSuffix;

  if (!fFTPSend->Login()) {
    // Kept before the logout at the end talks to the server again.
    fSetupOutcome = DescribeLoginFailure();
    throw Exception(kMsgFtpLoginFailed);
  }
  if (fFTPSend->IsTLS() && !fFTPSend->IsDataTLS()) {
    // The file would travel in the clear over a session that looks protected.
    fSetupOutcome = TDownloadOutcome::Failed(TOutcomeClass::Permanent, TFailureKind::Verification,
                                             "the server refused protected data (PROT P)");
    throw Exception(kMsgFtpLoginFailed);
  }
  if (name.empty()) throw Exception(kMsgFtpNoFileName);
  // The URL's folders are relative to the login folder (RFC 1738): one CWD each, before
  // the part file is touched.
  for (const std::string& folder : path.Folders) {
    if (fFTPSend->ChangeWorkingDir(folder)) continue;
    fSetupOutcome = DescribeFolderFailure(folder);
    return;
  }
  fFTPSend->BinaryMode = !path.Ascii;
  fFilePart = name;
  OpenPartFile();
  fFTPSend->DirectFileName = fFilePart;
  fFTPSend->DirectFile = false;

  // A text transfer changes line ends on the way: neither the server's size nor the part
  // file's length says where to continue.
  if (!path.Ascii) fRemoteSize = fFTPSend->FileSize(fRemotePath);
  if (fBytesResumed > 0 && (path.Ascii || !fFTPSend->CanResume() || (fRemoteSize >= 0 && fBytesResumed > fRemoteSize)))
    RestartPartFile();  // the part file cannot be continued: fetch the whole file again
  if (fRemoteSize >= 0 && fBytesResumed > 0 && fBytesResumed == fRemoteSize) {
    // An earlier run received everything but did not get to finish.
    ClosePartFile();
    FinishPartFile();
    return;
  }
  fDownloadSize = fRemoteSize >= 0 ? fRemoteSize - fBytesResumed : -1;
  fFTPSend->ResumeFrom = fBytesResumed;

  if (Settings().OnBeforeDownload) Settings().OnBeforeDownload(this);
  const bool retrieved = fFTPSend->RetrieveFile(fRemotePath, fBytesResumed > 0);
  // Read at once: the next command (QUIT at the end) clears it.
  fClientFailCause = fFTPSend->FailCause();
  fClientFailReason = fFTPSend->FailReason();
  if (retrieved && !fFinished && DownloadStatus() == stResume && TransferComplete()) {
    // The part file held the whole file: REST at its end, no byte came, and 226.
    ClosePartFile();
    FinishPartFile();
  }
  if (fFinalReplyCode == 0) {
    fFinalReplyCode = fFTPSend->ResultCode();
    fFinalReply = fFTPSend->ResultString();
  }
  // A failed retrieval leaves no part file this run created for nothing.
  DiscardEmptyPartFile();
  if (Settings().OnAfterDownload) Settings().OnAfterDownload(this);
}

void TQvFTPDownload::SocketStatusHook(net::TBlockSocket* Sender, net::THookSocketReason Reason,
                                      const std::string& Value) {
  const int32_t code = fFTPSend->ResultCode();
  fResultCode = code;
  if (Reason != net::HR_SocketClose) {
    TQvDownloadClass::SocketStatusHook(Sender, Reason, Value);
    return;
  }
  switch (fFTPSend->DataPhase()) {
    case net::TFTPSend::dpIdle:
      return;  // the close that precedes a data connection
    case net::TFTPSend::dpTransfer:
      fResultCode = 150;  // the data connection ended: flush and close the part file
      break;
    case net::TFTPSend::dpFinished:
      fFinalReplyCode = code;
      fFinalReply = fFTPSend->ResultString();
      fResultCode = code / 100 == 2 ? 226 : code;
      break;
  }
  TQvDownloadClass::SocketStatusHook(Sender, Reason, Value);
}

bool TQvFTPDownload::TransferComplete() {
  if (fRemoteSize < 0) return true;  // the completion reply is all there is to go by
  return platform::FileSize(fFilePart) == fRemoteSize;
}

}  // namespace qelvo::download
