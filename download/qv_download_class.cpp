/*
 * Runs the protocol-independent side of one transfer: the constructor ties the driver to its
 * TQvDownload owner's settings and status, BindSocket hooks the protocol client's socket and
 * memory document, and OpenPartFile opens or resumes "<dest>/<name>" before any body arrives.
 * While data comes in, the monitor hook moves the document's unwritten bytes into the part file
 * and raises progress figures, and the status hook turns connect, first read and close into
 * OnHookStatus. At each socket close the document is flushed and the part file is closed, then
 * deleted on stStop or renamed to its final name when the reply code, suffix and TransferComplete
 * all agree. Outcome reads the resulting file state back for the component.
 */
#include "download/qv_download_class.h"

#include <algorithm>
#include <cmath>

#include "download/file_names.h"
#include "download/http_validator.h"
#include "download/messages.h"
#include "download/monitor_figures.h"
#include "download/qv_download.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/os_error.h"

namespace qelvo::download {

namespace {

// Replaces only the first "%s"; the pattern must hold one, since a find that fails gives npos and
// replace then throws.
std::string Format1(const char* pattern, const std::string& a) {
  std::string s = pattern;
  s.replace(s.find("%s"), 2, a);
  return s;
}

// Fills the first "%s" with a, then the next remaining one with b.
std::string Format2(const char* pattern, const std::string& a, const std::string& b) {
  std::string s = Format1(pattern, a);
  s.replace(s.find("%s"), 2, b);
  return s;
}

// FlushCode and FinishCode differ on purpose: 125 and 150 let the close flush the document but
// never rename, while 226 renames without a flush because that reply carries no body in the
// document.
bool FlushCode(int32_t code) { return code == 125 || code == 150 || code == 200 || code == 206; }
bool FinishCode(int32_t code) { return code == 200 || code == 206 || code == 226; }

}  // namespace

const char* DownloadStatusName(TDownloadStatus status) {
  switch (status) {
    case stNone: return "stNone";
    case stStop: return "stStop";
    case stDownload: return "stDownload";
    case stPause: return "stPause";
    case stResume: return "stResume";
    case stRedirect: return "stRedirect";
  }
  return "?";
}

// The new driver takes the owner's current status, so a stPause or stStop written before this
// StartDownload still stops it.
TQvDownloadClass::TQvDownloadClass(TQvComponent* AOwner) {
  fOwner = dynamic_cast<TQvDownload*>(AOwner);
  if (fOwner == nullptr) throw Exception(kMsgWrongOwner);
  Proxy = &fOwner->Proxy();
  fSettings = &fOwner->fSettings;
  WriteStatus(fOwner->DownloadStatus());
}

TQvDownloadClass::~TQvDownloadClass() {
  // Unbinding first clears the socket hooks that capture this, so no later socket event calls into
  // a destroyed driver.
  UnbindSocket();
  // A part file still open keeps its name and contents for a later resume.
  ClosePartFile();
}

void TQvDownloadClass::BindSocket(net::TTCPBlockSocket* Sock, rtl::TMemoryStream* Document) {
  fSock = Sock;
  fDocument = Document;
  fSock->OnStatus = [this](net::TBlockSocket* s, net::THookSocketReason r, const std::string& v) {
    SocketStatusHook(s, r, v);
  };
  fSock->OnMonitor = [this](net::TBlockSocket* s, bool w, const void* b, int32_t n) { SocketMonitorHook(s, w, b, n); };
  WatchSocket(*fSock);
  // Applies the buffer size already in the settings now that there is a socket to apply it to.
  SetSizeRecvBuffer(fSettings->SizeRecvBuffer);
}

void TQvDownloadClass::UnbindSocket() {
  if (fSock != nullptr) {
    fSock->OnStatus = nullptr;
    fSock->OnMonitor = nullptr;
    UnwatchSocket(*fSock);
  }
  fSock = nullptr;
  fDocument = nullptr;
}

void TQvDownloadClass::WatchSocket(net::TBlockSocket& Sock) {
  Sock.HeartbeatRate = kNetworkWaitPollMs;
  // Each heartbeat, every 100 ms during a wait, polls the application and sets StopFlag on stPause
  // or stStop, ending the wait early.
  Sock.OnHeartbeat = [this](net::TBlockSocket* s) {
    if (fSettings->OnNetworkWait) fSettings->OnNetworkWait();
    if (fDownloadStatus == stStop || fDownloadStatus == stPause) s->StopFlag = true;
  };
}

void TQvDownloadClass::UnwatchSocket(net::TBlockSocket& Sock) {
  Sock.OnHeartbeat = nullptr;
  Sock.HeartbeatRate = 0;
}

void TQvDownloadClass::SetDownloadStatus(TDownloadStatus Value) {
  WriteStatus(Value);
  if (fSettings->OnDownloadStatus) fSettings->OnDownloadStatus(this, Value);
}

void TQvDownloadClass::SetSizeRecvBuffer(int32_t Value) {
  fSettings->SizeRecvBuffer = Value;
  // 0 means "not set": asking the OS for a zero buffer would shrink it to its minimum.
  if (fSock != nullptr && Value > 0) fSock->SetSizeRecvBuffer(Value);
}

void TQvDownloadClass::OpenPartFile() {
  // Expects fFilePart to hold the bare name; calling this twice would prefix the folder twice.
  fFilePart = NormalizeFolder(fSettings->DownloadDest) + fFilePart;
  fDocumentBase = 0;
  fFinished = false;
  fFinalName.clear();
  fPartFileStamp = 0;
  fBodyStarted = false;
  ClosePartFile();
  // An empty part file holds nothing to keep: it counts as created by this run.
  fPartFileCreated = !platform::FileExists(fFilePart) || platform::FileSize(fFilePart) == 0;
  if (platform::FileExists(fFilePart)) {
    WriteStatus(stResume);
    fFileStream = std::make_unique<platform::TFileStream>(fFilePart, platform::fmOpenReadWrite | platform::fmShareDenyWrite);
    // Seeking to the end both gives the resume offset and makes later writes append.
    fPartFileSize = fFileStream->Seek(0, rtl::soEnd);
    fBytesResumed = fPartFileSize;
  } else {
    WriteStatus(stNone);
    fFileStream = std::make_unique<platform::TFileStream>(fFilePart, platform::fmCreate | platform::fmShareDenyWrite);
    fPartFileSize = 0;
    fBytesResumed = 0;
  }
}

void TQvDownloadClass::DiscardEmptyPartFile() {
  if (!fPartFileCreated || fFilePart.empty() || fFinished) return;
  // With the stream open fPartFileSize is exact, since only this driver writes; otherwise the disk
  // is asked.
  const bool empty = fFileStream != nullptr ? fPartFileSize == 0 : platform::FileSize(fFilePart) == 0;
  if (!empty) return;
  ClosePartFile();
  platform::DeleteFile(fFilePart);
}

void TQvDownloadClass::BodyStarted(net::TBlockSocket* Sender, int64_t bufferedBytes) {
  const bool counted = (fDownloadStatus == stNone || fDownloadStatus == stResume) && fDownloadSize != 0;
  // A resumed try keeps the start time that ContinueFigures carried over, so speed covers the
  // whole download; only a fresh body with a known size, or a driver with no start yet, restarts
  // the clock.
  if (fStartTime == 0 || (counted && fDownloadStatus == stNone)) {
    fStartTime = platform::Now();
    fAverageSpeed = 0;
  }
  // Counting restarts at the resumed bytes, dropping any head bytes counted earlier.
  fBytesDownloaded = fBytesResumed;
  fBodyStarted = true;
  if (counted) {
    WriteStatus(stDownload);
    fBytesToDownload = fBytesResumed + fDownloadSize;
    RaiseHookStatus(Sender, net::HR_ReadCount);
  }
  // The head is not download; the body bytes that came with it are.
  const int64_t body = fDownloadSize > 0 ? std::min<int64_t>(bufferedBytes, fDownloadSize) : bufferedBytes;
  fBytesDownloaded += body;
}

void TQvDownloadClass::RestartPartFile() {
  if (fFileStream == nullptr) return;
  fFileStream->SetSize(0);
  fFileStream->Seek(0, rtl::soBeginning);
  fPartFileSize = 0;
  fDocumentBase = 0;
  fBytesResumed = 0;
  WriteStatus(stNone);
}

int64_t TQvDownloadClass::DocumentReceived() const {
  return fDocumentBase + (fDocument != nullptr ? fDocument->Size() : 0);
}

void TQvDownloadClass::FlushDocument() {
  if (fDocument == nullptr || fFileStream == nullptr) return;
  // The guard leaves the document positioned at its end on every return, so the client keeps
  // appending after the bytes it holds.
  struct AtEnd {
    rtl::TMemoryStream* d;
    ~AtEnd() { d->Seek(0, rtl::soEnd); }
  } atEnd{fDocument};
  const int64_t docSize = fDocument->Size();
  if (docSize == 0) return;
  const int64_t written = fPartFileSize - fBytesResumed;
  // Example: base 0, document 500 bytes, 200 already written gives n = 300, so bytes 200..499 are
  // written; when written already covers the document n is 0 or less and nothing is written.
  const int64_t n = std::min(fDocumentBase + docSize - written, docSize);
  if (n > 0) WriteToPartFile(fDocument->Memory() + (docSize - n), n);
  // Everything in the document is in the part file now.
  fDocumentBase += docSize;
  fDocument->SetSize(0);
}

void TQvDownloadClass::WriteToPartFile(const void* Buffer, int64_t Count) {
  const int64_t written = fFileStream->Write(Buffer, Count);
  // The OS error is read before FileSetDate can overwrite it.
  const int code = written == Count ? 0 : platform::GetLastOSError();
  if (written > 0) {
    fPartFileSize += written;
    fBytesWritten += written;
  }
  // Each write changes the modification time, so the validator stamp is put back after every
  // write.
  if (fPartFileStamp != 0) platform::FileSetDate(fFilePart, fPartFileStamp);
  // A full disk keeps what was written for a later resume and says why it stopped.
  if (written != Count)
    throw rtl::EInOutError("Cannot write " + fFilePart + ": " +
                               (code != 0 ? platform::SysErrorMessage(code) : std::string("Stream write error")),
                           code);
}

void TQvDownloadClass::RaiseHookStatus(net::TBlockSocket* Sender, net::THookSocketReason Reason) {
  if (fSettings->OnHookStatus)
    fSettings->OnHookStatus(Sender, Reason, SaturatedToInt32(fBytesToDownload), SaturatedToInt32(fBytesDownloaded));
}

void TQvDownloadClass::SocketMonitorHook(net::TBlockSocket* Sender, bool Writing, const void*, int32_t Len) {
  if (Writing) return;
  // What the close drains is not part of any response, nor is a head.
  if (Sender != nullptr && Sender->Draining()) return;
  // Drivers that report BodyStarted skip bytes of the head; others count every byte read.
  if (!fCountFromBodyStart || fBodyStarted) fBytesDownloaded += Len;
  // Flushes only while the part file lags behind what the document has received for this response.
  if (fFileStream != nullptr && fDocument != nullptr && DocumentHoldsFileData() &&
      fPartFileSize - fBytesResumed < DocumentReceived())
    FlushDocument();
  // Before the body starts no time has passed for it.
  const rtl::TDateTime elapsed = fStartTime == 0 ? 0 : platform::Now() - fStartTime;
  const TMonitorFigures f = ComputeMonitorFigures(elapsed, fBytesToDownload, fBytesDownloaded, fAverageSpeed);
  fAverageSpeed = f.AverageSpeed;
  // The transfer ends at the socket's next operation, which closes it once the bytes of
  // this read have reached the document: closing here would lose them.
  if ((fDownloadStatus == stStop || fDownloadStatus == stPause) && fSock != nullptr && fSock->Socket() >= 0)
    fSock->StopFlag = true;
  if (const TQvHookMonitor& handler = fSettings->OnHookMonitor)
    handler(Sender, SaturatedToInt32(fBytesToDownload), SaturatedToInt32(fBytesDownloaded), f.AverageSpeed, f.Hour,
            f.Min, f.Sec);
}

void TQvDownloadClass::SocketStatusHook(net::TBlockSocket* Sender, net::THookSocketReason Reason, const std::string&) {
  switch (Reason) {
    case net::HR_Connect:
      RaiseHookStatus(Sender, Reason);
      break;
    case net::HR_ReadCount:
      // Only the first read with a known size acts: after it the status is stDownload and later
      // reads pass over this branch.
      if ((fDownloadStatus == stNone || fDownloadStatus == stResume) && fDownloadSize != 0) {
        if (fDownloadStatus == stNone || fStartTime == 0) {
          fStartTime = platform::Now();
          fAverageSpeed = 0;
        }
        WriteStatus(stDownload);
        fBytesDownloaded = fBytesResumed;
        fBytesToDownload = fBytesResumed + fDownloadSize;
        RaiseHookStatus(Sender, Reason);
      }
      break;
    case net::HR_SocketClose:
      HandleSocketClose(Sender);
      break;
    default:
      break;
  }
}

void TQvDownloadClass::HandleSocketClose(net::TBlockSocket* Sender) {
  if (FlushCode(fResultCode) && fFileStream != nullptr) {
    // The guard closes the part file even when FlushDocument throws, for example on a full disk,
    // so the bytes written stay for a resume.
    struct CloseAfter {
      TQvDownloadClass* d;
      ~CloseAfter() { d->ClosePartFile(); }
    } closeAfter{this};
    if (DocumentHoldsFileData()) FlushDocument();
  }
  switch (fDownloadStatus) {
    case stStop:
      DeletePartFile();
      break;
    case stNone:
    case stDownload:
      // stResume is not listed, so a resumed transfer whose first read never switched to
      // stDownload keeps its part file; stPause and stRedirect keep it too.
      if (FinishCode(fResultCode) && HasPartSuffix(fFilePart) && TransferComplete()) {
        FinishPartFile();
        if (fFinished) RaiseFinalMonitor(Sender);
      }
      break;
    default:
      break;
  }
  RaiseHookStatus(Sender, net::HR_SocketClose);
}

// The last figures of a finished download: the whole file, nothing left.
void TQvDownloadClass::RaiseFinalMonitor(net::TBlockSocket* Sender) {
  const int64_t size = platform::FileSize(fFinalName);
  // A negative size means the final file cannot be read, and no final figures are raised.
  if (size < 0) return;
  fBytesToDownload = size;
  fBytesDownloaded = fBytesToDownload;
  const rtl::TDateTime elapsed = fStartTime == 0 ? 0 : platform::Now() - fStartTime;
  const TMonitorFigures f = ComputeMonitorFigures(elapsed, fBytesToDownload, fBytesDownloaded, fAverageSpeed);
  fAverageSpeed = f.AverageSpeed;
  if (const TQvHookMonitor& handler = fSettings->OnHookMonitor)
    handler(Sender, SaturatedToInt32(fBytesToDownload), SaturatedToInt32(fBytesDownloaded), f.AverageSpeed, f.Hour,
            f.Min, f.Sec);
}

TDownloadOutcome TQvDownloadClass::Outcome() const {
  TDownloadOutcome o;
  if (fFinished) {
    // A finished download holds the final file's size, clamped at 0 when it cannot be read.
    o.BytesHeld = std::max<int64_t>(platform::FileSize(fFinalName), 0);
    return o;
  }
  if (fDownloadStatus == stPause || fDownloadStatus == stStop)
    o = TDownloadOutcome::Failed(TOutcomeClass::Interrupted, TFailureKind::Interrupted, "interrupted");
  else o = DescribeFailure();
  // A failed or interrupted one reports the part file's bytes, 0 when there is no path or no file.
  o.BytesHeld = fFilePart.empty() ? 0 : std::max<int64_t>(platform::FileSize(fFilePart), 0);
  return o;
}

TDownloadOutcome TQvDownloadClass::DescribeFailure() const {
  return TDownloadOutcome::Failed(TOutcomeClass::Transient, TFailureKind::Network,
                                  "the transfer ended before the whole file arrived");
}

void TQvDownloadClass::DeletePartFile() {
  // The stream is closed before the file is deleted.
  ClosePartFile();
  // The socket reports more than one close per transfer: a part file already gone at a
  // later one is what the stop asked for.
  if (fFilePart.empty() || !platform::FileExists(fFilePart)) return;
  if (!platform::DeleteFile(fFilePart))
    throw EQvFileError(Format1(kMsgCannotDelete, fFilePart), "cannot delete the part file", fFilePart);
}

void TQvDownloadClass::FinishPartFile() {
  // Strips kPartSuffix; callers check HasPartSuffix first.
  const std::string finalName = fFilePart.substr(0, fFilePart.size() - std::string(kPartSuffix).size());
  if (!platform::FileExists(fFilePart)) return;
  ClosePartFile();
  // An existing file of the final name is deleted first, so the rename can replace it.
  if (platform::FileExists(finalName) && !platform::DeleteFile(finalName))
    throw EQvFileError(Format1(kMsgCannotDelete, finalName), "cannot replace the existing file", finalName);
  if (!platform::RenameFile(fFilePart, finalName))
    throw EQvFileError(Format2(kMsgCannotRename, fFilePart, finalName), "cannot give the part file its final name",
                       finalName);
  // The part file's "no validator" mark means nothing once the file is whole: a server that
  // gave no date leaves the file the time it was finished, not 1980.
  rtl::TDateTime stamp = 0;
  // TDateTime counts days, so 0.5 / 86400 is half a second of tolerance around the no-validator
  // stamp.
  if (platform::FileGetDate(finalName, stamp) && std::fabs(stamp - kNoValidatorStamp) < 0.5 / 86400.0)
    platform::FileSetDate(finalName, platform::Now());
  // Set only after the rename succeeded, so a throw above leaves the driver unfinished.
  fFinished = true;
  fFinalName = finalName;
}

}  // namespace qelvo::download
