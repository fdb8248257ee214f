#include "download/qv_download.h"

#include <algorithm>

#include "download/messages.h"
#include "download/qv_ftp_download.h"
#include "download/qv_http_download.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "rtl/exceptions.h"

namespace qelvo::download {

namespace {
// How often a wait between tries looks at the status and calls OnRetryWait.
constexpr int32_t kWaitSliceMs = 50;
}  // namespace

TQvDownload::TQvDownload(TQvComponent* AOwner)
    : TQvComponent(AOwner), fProxy(std::make_unique<TQvProxy>()), fFTP(std::make_unique<TQvFTP>()) {
  fDriver = std::make_unique<TQvDownloadClass>(this);
}

TQvDownload::~TQvDownload() {
  fDriver.reset();
  fProxy.reset();
  fFTP.reset();
}

std::unique_ptr<TQvDownloadClass> TQvDownload::CreateDriver(TQvProtocolo protocolo) {
  switch (protocolo) {
    case protHTTP: return std::make_unique<TQvHTTPDownload>(this);
    case protFTP: return std::make_unique<TQvFTPDownload>(this);
    case protNenhum: break;
  }
  throw Exception(kMsgNoProtocol);
}

std::exception_ptr TQvDownload::RunTry(TQvProtocolo protocolo, bool retry) {
  const TQvDownloadClass::TFigures figures = fDriver->Figures();
  // The old driver may hold the part file open (sharing denies writes): free it first.
  fDriver.reset();
  fDriver = CreateDriver(protocolo);
  if (retry) fDriver->ContinueFigures(figures);
  fDownloadStatus = stDownload;
  try {
    fDriver->StartDownload();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

void TQvDownload::StartDownload() {
  // Refused before the current driver goes, so a refusal changes nothing.
  if (Protocolo != protHTTP && Protocolo != protFTP) throw Exception(kMsgNoProtocol);
  // The URL's scheme picks the driver; one the table does not serve never reaches a socket.
  const bool named = fSettings.DownloadUrl.find("://") != std::string::npos;
  const TScheme* scheme = named ? SchemeOfUrl(fSettings.DownloadUrl) : nullptr;
  if (named && scheme == nullptr) {
    fDriver = std::make_unique<TQvDownloadClass>(this);
    fDownloadStatus = stDownload;
    fOutcome = TDownloadOutcome::Failed(TOutcomeClass::Permanent, TFailureKind::Unsupported,
                                        UnsupportedSchemeReason(fSettings.DownloadUrl));
    return;
  }
  const TQvProtocolo protocolo = scheme != nullptr ? scheme->Driver : Protocolo;
  int failuresInARow = 0;
  // Progress is a part file longer than ever before: a server that restarts the file and
  // cuts it at the same point again writes bytes but brings nothing new.
  int64_t mostHeld = -1;
  for (int tryNumber = 1;; ++tryNumber) {
    const std::exception_ptr error = RunTry(protocolo, tryNumber > 1);
    fOutcome = error ? OutcomeOfException(error) : fDriver->Outcome();
    fOutcome.Tries = tryNumber;
    if (fOutcome.Class != TOutcomeClass::Transient || RetryLimit <= 0) {
      if (error) std::rethrow_exception(error);
      return;
    }
    const bool progress = fOutcome.BytesHeld > mostHeld && fDriver->BytesWritten() > 0;
    mostHeld = std::max(mostHeld, fOutcome.BytesHeld);
    failuresInARow = progress ? 1 : failuresInARow + 1;
    if (failuresInARow > RetryLimit) {
      if (error) std::rethrow_exception(error);
      return;
    }
    const int32_t waitMs = RetryWaitMs(failuresInARow, fOutcome.RetryAfterSeconds);
    fDriver->ReleasePartFile();
    if (OnRetry) OnRetry(this, fOutcome, tryNumber + 1, waitMs);
    if (!WaitBeforeRetry(waitMs)) {
      const int64_t held = fOutcome.BytesHeld;
      fOutcome = TDownloadOutcome::Failed(TOutcomeClass::Interrupted, TFailureKind::Interrupted, "interrupted");
      fOutcome.Tries = tryNumber;
      fOutcome.BytesHeld = held;
      if (fDownloadStatus == stStop) {
        // A stop discards the part file, as it does during a transfer.
        const std::string& part = fDriver->FilePart();
        if (!part.empty() && platform::FileExists(part)) platform::DeleteFile(part);
        fOutcome.BytesHeld = 0;
      }
      return;
    }
  }
}

TDownloadOutcome TQvDownload::OutcomeOfException(const std::exception_ptr& error) const {
  const TDownloadOutcome driverView = fDriver->Outcome();
  try {
    std::rethrow_exception(error);
  } catch (const rtl::EInOutError& e) {
    return TDownloadOutcome::Failed(TOutcomeClass::Local, TFailureKind::Local, e.what());
  } catch (const rtl::EStreamError& e) {
    return TDownloadOutcome::Failed(TOutcomeClass::Local, TFailureKind::Local, e.what());
  } catch (const EQvFileError& e) {
    TDownloadOutcome o = TDownloadOutcome::Failed(TOutcomeClass::Local, TFailureKind::Local, e.Reason);
    o.Path = e.Path;
    o.Detail = e.what();
    return o;
  } catch (const Exception& e) {
    // A refused FTP login is the server's answer, which the driver classified.
    if (driverView.Kind == TFailureKind::Login || driverView.Kind == TFailureKind::Verification ||
        e.Message() == kMsgFtpLoginFailed)
      return driverView;
    if (e.Message() == kMsgNoFileName || e.Message() == kMsgFtpNoFileName)
      return TDownloadOutcome::Failed(TOutcomeClass::Permanent, TFailureKind::Protocol, e.what());
    // Deleting the old file or renaming the part file failed here.
    return TDownloadOutcome::Failed(TOutcomeClass::Local, TFailureKind::Local, e.what());
  } catch (const std::exception& e) {
    return TDownloadOutcome::Failed(TOutcomeClass::Local, TFailureKind::Local, e.what());
  }
}

int32_t TQvDownload::RetryWaitMs(int failuresInARow, int32_t retryAfterSeconds) const {
  int64_t wait = RetryFirstWaitMs;
  for (int i = 1; i < failuresInARow && wait < RetryMaxWaitMs; ++i) wait *= 2;
  if (retryAfterSeconds > 0) wait = std::max<int64_t>(wait, static_cast<int64_t>(retryAfterSeconds) * 1000);
  return static_cast<int32_t>(std::clamp<int64_t>(wait, 0, std::max<int32_t>(RetryMaxWaitMs, 0)));
}

bool TQvDownload::WaitBeforeRetry(int32_t ms) {
  const uint32_t start = platform::GetTickCount();
  for (;;) {
    if (OnRetryWait) OnRetryWait();
    if (fDownloadStatus == stPause || fDownloadStatus == stStop) return false;
    const uint32_t waited = platform::GetTickCount() - start;
    if (waited >= static_cast<uint32_t>(ms)) return true;
    platform::Sleep(std::min<uint32_t>(kWaitSliceMs, static_cast<uint32_t>(ms) - waited));
  }
}

void TQvDownload::SetDownloadStatus(TDownloadStatus Value) {
  fDownloadStatus = Value;
  fDriver->SetDownloadStatus(Value);
}

}  // namespace qelvo::download
