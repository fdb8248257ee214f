// qelvo-get: a command-line front end to TQvDownload for people and scripts. What it
// prints at the end and its exit status are renderings of the component's outcome record
// (get_options.h lists the statuses).
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "download/file_names.h"
#include "download/messages.h"
#include "download/qv_download.h"
#include "download/qv_ftp_download.h"
#include "download/qv_http_download.h"
#include "download/schemes.h"
#include "net/text_util.h"
#include "platform/command_line.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/path_map.h"
#include "rtl/exceptions.h"
#include "rtl/file_path.h"
#include "tools/qelvo-get/get_options.h"
#include "tools/qelvo-get/progress_line.h"

namespace {

using namespace qelvo;
using namespace qelvo::download;
using Clock = std::chrono::steady_clock;

using namespace qelvo::tools;

volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt() { gInterrupted = 1; }

// The destination folder in the Windows form the component takes, created when missing;
// "" with the reason in error when it cannot be.
std::string DestinationFolder(const std::string& dir, std::string& error) {
  std::error_code ec;
  const auto abs = std::filesystem::absolute(dir, ec);
  if (!ec && !std::filesystem::exists(abs, ec)) std::filesystem::create_directories(abs, ec);
  if (ec) {
    error = "cannot create the folder: " + ec.message();
    return "";
  }
  if (!std::filesystem::is_directory(abs, ec)) {
    error = "not a folder";
    return "";
  }
  const std::u8string u8 = abs.lexically_normal().u8string();
  return rtl::IncludeTrailingBackslash(platform::FromNativePath(std::string(u8.begin(), u8.end())));
}

std::string NativeOf(const std::string& windowsPath) {
  const auto p = platform::ToNativePath(windowsPath);
  return p ? *p : windowsPath;
}

// Speed and time left of this run, not counting the bytes a resume found on disk.
struct RunSpeed {
  Clock::time_point start{};
  int64_t startBytes = -1;
  double Speed(int64_t downloaded, Clock::time_point now) {
    if (startBytes < 0) {
      start = now;
      startBytes = downloaded;
    }
    const double seconds = std::chrono::duration<double>(now - start).count();
    return seconds > 0.05 ? (downloaded - startBytes) / 1024.0 / seconds : 0.0;
  }
};

int ExitStatusOf(const TDownloadOutcome& o) {
  switch (o.Class) {
    case TOutcomeClass::Finished: return kExitFinished;
    case TOutcomeClass::Local: return kExitLocal;
    case TOutcomeClass::Interrupted: return kExitInterrupted;
    case TOutcomeClass::Transient:
    case TOutcomeClass::Permanent: break;
  }
  switch (o.Kind) {
    case TFailureKind::HttpStatus:
    case TFailureKind::Login: return kExitServerRefused;
    case TFailureKind::Network: return kExitNetwork;
    case TFailureKind::Timeout: return kExitTimeout;
    case TFailureKind::Verification: return kExitVerification;
    case TFailureKind::Unsupported: return kExitUsage;
    default: return kExitFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
  std::vector<const char*> raw;
  for (const std::string& a : args) raw.push_back(a.c_str());
  raw.push_back(nullptr);
  tools::TGetOptions opts;
  std::string error;
  if (!tools::ParseGetOptions(static_cast<int>(args.size()), raw.data(), opts, error)) {
    std::fprintf(stderr, "qelvo-get: %s\n%s", error.c_str(), tools::kGetUsage);
    return kExitUsage;
  }
  if (opts.Help) {
    std::fputs(tools::kGetUsage, stdout);
    return kExitFinished;
  }
  if (opts.Version) {
    std::printf("%s\n", tools::kGetVersion);
    return kExitFinished;
  }
  // Refused before anything is created or connected.
  const TScheme* scheme = SchemeOfUrl(opts.Url);
  if (scheme == nullptr) {
    std::fprintf(stderr, "qelvo-get: %s: %s\n", opts.Url.c_str(), UnsupportedSchemeReason(opts.Url).c_str());
    return kExitUsage;
  }
  std::string folderError;
  const std::string dest = DestinationFolder(opts.Dir, folderError);
  if (dest.empty()) {
    std::fprintf(stderr, "qelvo-get: %s: %s\n", opts.Dir.c_str(), folderError.c_str());
    return kExitLocal;
  }

  // The file and its part file must be files (or absent): a folder there would only fail
  // once the whole file is in. The name is -o's, else the URL's last segment.
  const std::string name = !opts.Name.empty() ? opts.Name : FileNameFromUrlPath(net::SplitUrl(opts.Url).Path);
  for (const std::string& file : {name, name + kPartSuffix}) {
    if (name.empty()) break;
    const std::string path = NativeOf(dest + file);
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
      std::fprintf(stderr, "qelvo-get: %s is a folder or another kind of file, not a file to write%s\n", path.c_str(),
                   opts.Name.empty() ? "; give another name with -o NAME" : "");
      return kExitLocal;
    }
  }

  platform::OnInterruptRequest(OnInterrupt);

  TQvDownload dl;
  dl.Protocolo = scheme->Driver;
  dl.RetryLimit = opts.Retry;
  dl.RetryMaxWaitMs = opts.RetryMaxWaitSeconds * 1000;
  dl.TLS().VerifyCert = !opts.Insecure;
  dl.TLS().CAFile = opts.CACert;
  dl.TLS().FtpRequireTLS = opts.FtpTLS;
  dl.TLS().FollowRedirectToHttp = opts.AllowHttpRedirect;
  dl.SetSizeRecvBuffer(65536);
  dl.Proxy().ProxyHost = opts.ProxyHost;
  dl.Proxy().ProxyPort = opts.ProxyPort;
  dl.Proxy().ProxyUser = opts.ProxyUser;
  dl.Proxy().ProxyPass = opts.ProxyPass;
  if (opts.TimeoutMs > 0) dl.Proxy().ProxyTimeout = opts.TimeoutMs;
  dl.FTP().FtpUser = opts.FtpUser;
  dl.FTP().FtpPass = opts.FtpPass;
  if (opts.TimeoutMs > 0) dl.FTP().FtpTimeout = opts.TimeoutMs;
  dl.SetDownloadDest(dest);
  dl.SetDownloadNomeArq(opts.Name);
  dl.SetDownloadUrl(opts.Url);

  const auto started = Clock::now();
  bool outOfTime = false;
  // Ctrl-C, SIGTERM and --max-time pause the download: the part file stays for a resume.
  auto stopRequested = [&] {
    if (opts.MaxTimeSeconds > 0 && Clock::now() - started >= std::chrono::seconds(opts.MaxTimeSeconds))
      outOfTime = true;
    return gInterrupted != 0 || outOfTime;
  };
  auto stopIfAsked = [&](net::TBlockSocket* sock) {
    if (!stopRequested()) return;
    if (dl.DownloadStatus() != stPause) dl.SetDownloadStatus(stPause);
    if (sock != nullptr) sock->StopFlag = true;  // ends a wait that no data would end
  };
  // Every wait of the driver (connects, replies, data) ends soon after a stop request.
  dl.SetOnNetworkWait([&] { stopIfAsked(nullptr); });
  // The FTP data connection is opened after this event, so the mode applies to it.
  if (opts.FtpActive)
    dl.SetOnBeforeDownload([](void* sender) {
      if (auto* ftp = dynamic_cast<TQvFTPDownload*>(static_cast<TQvDownloadClass*>(sender)))
        ftp->FTPSend().PassiveMode = false;
    });

  dl.OnRetryWait = [&] {
    if (stopRequested()) dl.SetDownloadStatus(stPause);
  };

  const bool tty = isatty(2) != 0;
  auto lastDraw = Clock::now() - std::chrono::seconds(1);
  bool drew = false;
  RunSpeed runSpeed;
  dl.SetOnHookMonitor([&](void* sender, int32_t, int32_t, double, uint16_t, uint16_t, uint16_t) {
    stopIfAsked(static_cast<net::TBlockSocket*>(sender));
    if (opts.Quiet) return;
    // The event's 32-bit fields stop at 2 GiB; the driver's own counts go on.
    const int64_t toDownload = dl.Driver().BytesToDownload();
    const int64_t downloaded = dl.Driver().BytesDownloaded();
    const auto now = Clock::now();
    const double speed = runSpeed.Speed(downloaded, now);
    // The whole file is always shown, however soon after the previous line it comes.
    const bool last = toDownload > 0 && downloaded >= toDownload;
    if (!last && now - lastDraw < std::chrono::milliseconds(tty ? 200 : 2000)) return;
    lastDraw = now;
    const double left = speed > 0 && toDownload > downloaded ? (toDownload - downloaded) / 1024.0 / speed : 0;
    const std::string line =
        tools::FormatProgressLine(toDownload, downloaded, speed, static_cast<uint16_t>(std::min(left, 65535.0)));
    if (tty)
      std::fprintf(stderr, "\r%s\x1b[K", line.c_str());  // redraw in place, clearing a longer old line
    else
      std::fprintf(stderr, "%s\n", line.c_str());
    drew = true;
  });

  // The link dropped: say so, and which try comes next; the progress line goes on counting.
  dl.OnRetry = [&](void*, const TDownloadOutcome& failure, int nextTry, int32_t waitMs) {
    if (opts.Quiet) return;
    if (drew && tty) std::fputc('\n', stderr);
    std::fprintf(stderr, "qelvo-get: link dropped (%s); resuming in %.0f s (try %d)\n", failure.Reason.c_str(),
                 waitMs / 1000.0, nextTry);
    drew = false;
  };

  try {
    dl.StartDownload();
  } catch (const rtl::Exception& e) {
    // The outcome holds the reason; these two name what the user has to do.
    if (e.Message() == kMsgNoFileName || e.Message() == kMsgFtpNoFileName) {
      if (drew && tty) std::fputc('\n', stderr);
      std::fprintf(stderr, "qelvo-get: the URL names no file; give its name with -o NAME\n");
      return kExitUsage;
    }
  }
  if (drew && tty) std::fputc('\n', stderr);

  TDownloadOutcome outcome = dl.Outcome();
  if (outcome.Finished()) {
    if (!opts.Quiet) std::printf("%s\n", NativeOf(dl.Driver().FinalName()).c_str());
    return kExitFinished;
  }
  if (outcome.Class == TOutcomeClass::Interrupted && outOfTime && !gInterrupted) {
    outcome.Class = TOutcomeClass::Transient;
    outcome.Kind = TFailureKind::Timeout;
    outcome.Reason = "--max-time of " + std::to_string(opts.MaxTimeSeconds) + " s reached";
  }
  std::string why = outcome.Reason;
  if (!outcome.Path.empty()) why += ": " + NativeOf(outcome.Path);
  if (outcome.Class == TOutcomeClass::Transient && outcome.Tries > 1)
    why += " (gave up after " + std::to_string(outcome.Tries) + " tries)";
  const std::string& part = dl.Driver().FilePart();
  if (outcome.BytesHeld > 0 && !part.empty() && platform::FileExists(part))
    std::fprintf(stderr, "qelvo-get: %s; %s kept for a later run\n", why.c_str(), NativeOf(part).c_str());
  else std::fprintf(stderr, "qelvo-get: %s\n", why.c_str());
  return ExitStatusOf(outcome);
}
