#pragma once
// TQvDownload: the component an application keeps to download one URL at a time into a
// folder. It holds the settings and handlers of a download and, for every StartDownload,
// creates a fresh protocol driver that reads them from the component; the driver lives
// until the next StartDownload or the component's end. Writing the status also writes it
// into the current driver, so a handler can pause or stop a running transfer through
// SetDownloadStatus.
//
// A download that fails for a transient reason (see outcome.h) is resumed by the component
// itself: it waits, then runs a fresh driver, which continues the part file with the
// validator. Only tries that add nothing to the part file count against RetryLimit, so a
// link that keeps moving always finishes, while a dead server fails after RetryLimit + 1
// tries in a row. Waits grow 1 s, 2 s, 4 s ... up to RetryMaxWaitMs (a Retry-After the
// server sends is honoured up to that bound) and end at once when the application writes
// stPause or stStop.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "download/outcome.h"
#include "download/qv_download_class.h"
#include "download/qv_tls.h"
#include "download/schemes.h"

namespace qelvo::download {

// Before a retry: the failed try's outcome, the number of the try about to start (2 for
// the first retry) and the wait before it.
using TQvRetry = std::function<void(void* Sender, const TDownloadOutcome& Failure, int NextTry, int32_t WaitMs)>;

class TQvDownload : public TQvComponent {
 public:
  explicit TQvDownload(TQvComponent* AOwner = nullptr);
  ~TQvDownload() override;

  // One download with the current settings, blocking; events run inside this call.
  void StartDownload();

  TQvProtocolo Protocolo = protNenhum;

  // Automatic resume: retries in a row without progress (0, the component's default: none;
  // the installer and qelvo-get ask for 5), the first wait and the longest one.
  int RetryLimit = 0;
  int32_t RetryFirstWaitMs = 1000;
  int32_t RetryMaxWaitMs = 30000;
  TQvRetry OnRetry;
  // Called often during a wait between tries, so the application can look at its own
  // stop requests (Ctrl-C, a button) and write stPause or stStop.
  std::function<void()> OnRetryWait;

  // How the last StartDownload ended; the one record every report is made from.
  const TDownloadOutcome& Outcome() const { return fOutcome; }

  // The settings the current driver reads (see TQvDownloadSettings).
  const TQvDownloadSettings& Settings() const { return fSettings; }
  const std::string& DownloadDest() const { return fSettings.DownloadDest; }
  void SetDownloadDest(const std::string& Value) { fSettings.DownloadDest = Value; }
  const std::string& DownloadUrl() const { return fSettings.DownloadUrl; }
  void SetDownloadUrl(const std::string& Value) { fSettings.DownloadUrl = Value; }
  // Empty: the driver derives the name from the URL or the server.
  const std::string& DownloadNomeArq() const { return fSettings.DownloadNomeArq; }
  void SetDownloadNomeArq(const std::string& Value) { fSettings.DownloadNomeArq = Value; }
  int32_t SizeRecvBuffer() const { return fSettings.SizeRecvBuffer; }
  // Also applied to the current driver's socket.
  void SetSizeRecvBuffer(int32_t Value) { fDriver->SetSizeRecvBuffer(Value); }
  TDownloadStatus DownloadStatus() const { return fDownloadStatus; }
  void SetDownloadStatus(TDownloadStatus Value);

  // The owned settings objects; assigning another object copies its values, so the
  // component and its drivers keep referring to the owned ones.
  TQvProxy& Proxy() { return *fProxy; }
  void SetProxy(const TQvProxy& Value) { *fProxy = Value; }
  TQvFTP& FTP() { return *fFTP; }
  void SetFTP(const TQvFTP& Value) { *fFTP = Value; }
  TQvTLS& TLS() { return fTLS; }

  const TQvBeforeDownload& OnBeforeDownload() const { return fSettings.OnBeforeDownload; }
  void SetOnBeforeDownload(TQvBeforeDownload Value) { fSettings.OnBeforeDownload = std::move(Value); }
  const TQvHookStatus& OnHookStatus() const { return fSettings.OnHookStatus; }
  void SetOnHookStatus(TQvHookStatus Value) { fSettings.OnHookStatus = std::move(Value); }
  const TQvDownloadStatus& OnDownloadStatus() const { return fSettings.OnDownloadStatus; }
  void SetOnDownloadStatus(TQvDownloadStatus Value) { fSettings.OnDownloadStatus = std::move(Value); }
  const TQvAfterDownload& OnAfterDownload() const { return fSettings.OnAfterDownload; }
  void SetOnAfterDownload(TQvAfterDownload Value) { fSettings.OnAfterDownload = std::move(Value); }
  const TQvHookMonitor& OnHookMonitor() const { return fSettings.OnHookMonitor; }
  void SetOnHookMonitor(TQvHookMonitor Value) { fSettings.OnHookMonitor = std::move(Value); }
  void SetOnNetworkWait(std::function<void()> Value) { fSettings.OnNetworkWait = std::move(Value); }

  // The driver of the last download (the base driver before the first one).
  TQvDownloadClass& Driver() const { return *fDriver; }

 private:
  friend class TQvDownloadClass;  // its drivers read and write fSettings

  std::unique_ptr<TQvDownloadClass> CreateDriver(TQvProtocolo protocolo);
  // One try with a fresh driver; the exception it raised, if any.
  std::exception_ptr RunTry(TQvProtocolo protocolo, bool retry);
  TDownloadOutcome OutcomeOfException(const std::exception_ptr& error) const;
  int32_t RetryWaitMs(int failuresInARow, int32_t retryAfterSeconds) const;
  // False when the application asked to stop during the wait.
  bool WaitBeforeRetry(int32_t ms);

  TQvDownloadSettings fSettings;
  std::unique_ptr<TQvDownloadClass> fDriver;
  TDownloadStatus fDownloadStatus = stNone;
  std::unique_ptr<TQvProxy> fProxy;
  std::unique_ptr<TQvFTP> fFTP;
  TQvTLS fTLS;
  TDownloadOutcome fOutcome;
};

}  // namespace qelvo::download
