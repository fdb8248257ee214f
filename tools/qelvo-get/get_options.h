#pragma once
// Command line of qelvo-get.
#include <cstdint>
#include <string>

namespace qelvo::tools {

struct TGetOptions {
  std::string Dir = ".";
  std::string Name;
  std::string ProxyHost;
  std::string ProxyPort;
  std::string ProxyUser;
  std::string ProxyPass;
  std::string FtpUser;
  std::string FtpPass;
  bool FtpActive = false;
  int32_t TimeoutMs = 0;       // 0: the protocol's own default
  int32_t MaxTimeSeconds = 0;  // 0: no bound on the whole transfer
  bool Quiet = false;
  bool Help = false;
  std::string Url;
};

inline constexpr const char* kGetUsage =
    "usage: qelvo-get [-d DIR] [-o NAME] [--proxy HOST:PORT] [--proxy-user U] [--proxy-pass P]\n"
    "                 [--ftp-user U] [--ftp-pass P] [--ftp-active] [--timeout MS]\n"
    "                 [--max-time SECONDS] [-q] URL\n"
    "Downloads URL (http:// or ftp://) into DIR (default: the current folder) through\n"
    "NAME.part, resuming a part file left by an earlier run. FTP logs in with --ftp-user and\n"
    "--ftp-pass, else with the URL's user and password (ftp://user:pass@host/path), else\n"
    "anonymously; --ftp-active has the server connect back (PORT/EPRT) instead of passive\n"
    "mode. --timeout bounds each wait, --max-time the whole transfer; Ctrl-C stops it and\n"
    "keeps the part file. Exit status: 0 finished, 1 ended without finishing (the part file\n"
    "stays for a later run; also an FTP login that failed), 2 usage or local file error.\n";

// Fills opts from argv; false with a message in error on a usage error.
bool ParseGetOptions(int argc, const char* const* argv, TGetOptions& opts, std::string& error);

}  // namespace qelvo::tools
