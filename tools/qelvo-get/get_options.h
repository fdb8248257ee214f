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
  bool FtpTLS = false;
  std::string CACert;          // empty: the system's CA store
  bool Insecure = false;       // no certificate verification
  int32_t TimeoutMs = 0;       // 0: the protocol's own default
  int32_t MaxTimeSeconds = 0;  // 0: no bound on the whole transfer
  bool Quiet = false;
  bool Help = false;
  std::string Url;
};

inline constexpr const char* kGetUsage =
    "usage: qelvo-get [-d DIR] [-o NAME] [--proxy HOST:PORT] [--proxy-user U] [--proxy-pass P]\n"
    "                 [--ftp-user U] [--ftp-pass P] [--ftp-active] [--ftp-tls] [--cacert FILE]\n"
    "                 [--insecure] [--timeout MS] [--max-time SECONDS] [-q] URL\n"
    "Downloads URL (http://, https://, ftp:// or ftps://) into DIR (default: the current\n"
    "folder) through NAME.part, resuming a part file left by an earlier run. FTP logs in with\n"
    "--ftp-user and --ftp-pass, else with the URL's user and password\n"
    "(ftp://user:pass@host/path), else anonymously; --ftp-active has the server connect back\n"
    "(PORT/EPRT) instead of passive mode. https:// and ftps:// (TLS from the first byte, port\n"
    "990) check the server's certificate against the system's CA store, or the PEM bundle\n"
    "--cacert FILE, and its name; --insecure skips the check. --ftp-tls makes ftp:// require\n"
    "AUTH TLS and protected data before logging in. --timeout bounds each wait, --max-time\n"
    "the whole transfer; Ctrl-C stops it and keeps the part file. Exit status: 0 finished,\n"
    "1 ended without finishing (the part file stays for a later run; also an FTP login that\n"
    "failed), 2 usage or local file error.\n";

// Fills opts from argv; false with a message in error on a usage error.
bool ParseGetOptions(int argc, const char* const* argv, TGetOptions& opts, std::string& error);

}  // namespace qelvo::tools
