/*
 * Wraps the concrete download manager and zip extractor behind IDownloader and IUnZipper. Each
 * setter forwards to the wrapped component, and the callbacks are rewrapped so that the
 * component's sender and extra arguments are dropped. A download's recorded outcome is turned into
 * a sentence in Portuguese for the unfinished-download box. An item failure becomes its own
 * message or the text its error class and code map to. The factory hands out a fresh adapter,
 * owned by the caller, on each call.
 */
#include "app/real_components.h"

#include <exception>

#include "archive/errors.h"
#include "download/qv_download.h"
#include "download/qv_http_download.h"
#include "platform/os_error.h"
#include "unzip/unzipper.h"

namespace qelvo::app {
namespace {

// Why a download ended without the file, in the operator's words: a rendering of the
// component's outcome record, quoting its technical detail as it stands.
std::string FailureReason(const download::TDownloadOutcome& o) {
  using download::TFailureKind;
  // For example, Kind HttpStatus with Detail "404" and Tries 3 gives "o servidor respondeu 404,
  // após 3 tentativas".
  std::string why;
  switch (o.Kind) {
    case TFailureKind::HttpStatus:
    case TFailureKind::Login: why = "o servidor respondeu " + o.Detail; break;
    case TFailureKind::Network:
    case TFailureKind::Timeout:
      // The technical detail wins. Otherwise the component's reason tells a server that never
      // answered from a transfer that was cut short.
      if (!o.Detail.empty()) why = "erro de rede " + o.Detail;
      else if (o.Reason == "no HTTP answer" || o.Reason == "no FTP answer") why = "o servidor não respondeu";
      else why = "a transferência terminou antes do arquivo completo";
      break;
    case TFailureKind::Verification: why = "falha na verificação do servidor: " + o.Detail; break;
    case TFailureKind::Unsupported: why = "protocolo não suportado"; break;
    case TFailureKind::Interrupted: why = "interrompido"; break;
    case TFailureKind::Protocol:
      // rfind at position 0 is a prefix test on the reason; the redirect limit is quoted from the
      // HTTP downloader.
      if (o.Reason.rfind("more than ", 0) == 0)
        why = "mais de " + std::to_string(download::TQvHTTPDownload::kMaxRedirects) + " redirecionamentos";
      else why = "resposta inválida do servidor: " + o.Reason;
      break;
    case TFailureKind::Local:  // the download manager's own file steps carry their Portuguese message
    // Local and None take the detail when there is one, else the reason as it stands.
    case TFailureKind::None: why = o.Detail.empty() ? o.Reason : o.Detail; break;
  }
  // A single try adds nothing; the count appears from the second try on.
  if (o.Tries > 1) why += ", após " + std::to_string(o.Tries) + " tentativas";
  return why;
}

// Ordinals are shared, so the enumerations convert by value.
class TDownloadAdapter : public IDownloader {
 public:
  void SetProtocolo(TQvProtocolo p) override { c_.Protocolo = p; }
  void SetSizeRecvBuffer(int32_t bytes) override { c_.SetSizeRecvBuffer(bytes); }
  void SetProxyTimeout(int32_t ms) override { c_.Proxy().ProxyTimeout = ms; }
  void SetFtpTimeout(int32_t ms) override { c_.FTP().FtpTimeout = ms; }
  void SetOnHookStatus(TQvHookStatus h) override {
    // An empty handler clears the component's hook. Wrapping it would leave a callable that throws
    // std::bad_function_call on the first event.
    if (!h) return c_.SetOnHookStatus(nullptr);
    c_.SetOnHookStatus(
        [h = std::move(h)](void*, THookSocketReason r, int32_t total, int32_t done) { h(r, total, done); });
  }
  void SetOnHookMonitor(TQvHookMonitor h) override {
    if (!h) return c_.SetOnHookMonitor(nullptr);
    c_.SetOnHookMonitor([h = std::move(h)](void*, int32_t total, int32_t done, double speed, uint16_t hour,
                                           uint16_t min, uint16_t sec) { h(total, done, speed, hour, min, sec); });
  }
  void SetDownloadDest(const std::string& f) override { c_.SetDownloadDest(f); }
  void SetDownloadNomeArq(const std::string& n) override { c_.SetDownloadNomeArq(n); }
  void SetDownloadUrl(const std::string& u) override { c_.SetDownloadUrl(u); }
  void StartDownload() override { c_.StartDownload(); }
  TDownloadStatus DownloadStatus() const override { return c_.DownloadStatus(); }
  bool DownloadFinished() const override { return c_.Driver().Finished(); }
  std::string DownloadFailureReason() const override {
    // An empty reason when the outcome counts as finished; DownloadFinished reads the driver
    // instead of the outcome.
    return c_.Outcome().Finished() ? "" : FailureReason(c_.Outcome());
  }
  void SetRetry(int limit, int32_t firstWaitMs, int32_t maxWaitMs) override {
    c_.RetryLimit = limit;
    c_.RetryFirstWaitMs = firstWaitMs;
    c_.RetryMaxWaitMs = maxWaitMs;
  }
  void SetOnRetry(std::function<void(int)> onRetry, std::function<void()> onWait) override {
    // The same rule as the hooks: an empty onRetry leaves the component an empty TQvRetry. Of the
    // component's arguments, only the next try's number is passed on.
    c_.OnRetry = onRetry ? download::TQvRetry([h = std::move(onRetry)](void*, const download::TDownloadOutcome&,
                                                                       int nextTry, int32_t) { h(nextTry); })
                         : download::TQvRetry();
    c_.OnRetryWait = std::move(onWait);
  }

 private:
  download::TQvDownload c_;
};

// The message of an item failure: its own, else the text its class and code stand for.
std::string ItemFailureReason(const archive::TArcItemFailure& failure) {
  // Order: the failure's own message, then the archive error text, then the system message for an
  // I/O code, else the bare code.
  if (!failure.Message.empty()) return failure.Message;
  if (failure.ErrorClass == archive::ecArchive) return archive::ArcErrorText(failure.ErrorCode);
  if (failure.ErrorClass == archive::ecInOutError) return platform::SysErrorMessage(failure.ErrorCode);
  return "erro " + std::to_string(failure.ErrorCode);
}

class TUnZipperAdapter : public IUnZipper {
 public:
  void SetExtractOptions(TArcExtractOptions options) override {
    // Each interface bit is mapped onto the archive's option set; any other bits are dropped.
    archive::TArcExtractOptions set;
    if (options & eoCreateDirs) set.Include(archive::eoCreateDirs);
    if (options & eoRestorePath) set.Include(archive::eoRestorePath);
    c_.SetExtractOptions(set);
  }
  void SetFileName(const std::string& zipFile) override { c_.SetFileName(zipFile); }
  void SetBaseDirectory(const std::string& folder) override { c_.SetBaseDirectory(folder); }
  void ExtractFiles(const std::string& mask) override { c_.ExtractFiles(mask); }
  void SetOnItemFailure(TItemFailureHandler handler) override {
    if (!handler) {
      c_.OnItemFailureReport = nullptr;
      return;
    }
    c_.OnItemFailureReport = [h = std::move(handler)](unzip::TArcBaseBrowser*, archive::TArcArchiveItem* item,
                                                      const archive::TArcItemFailure& failure) {
      // An item the component does not supply yields an empty name, not a crash.
      h({item ? item->FileName() : std::string(), ItemFailureReason(failure)});
    };
  }

 private:
  unzip::TArcUnZipper c_{nullptr};
};

}  // namespace

// Each call builds a new, independent component; the installer calls CreateDownloader once, in its
// constructor.
std::unique_ptr<IDownloader> TRealComponentFactory::CreateDownloader() { return std::make_unique<TDownloadAdapter>(); }
std::unique_ptr<IUnZipper> TRealComponentFactory::CreateUnZipper() { return std::make_unique<TUnZipperAdapter>(); }

}  // namespace qelvo::app
