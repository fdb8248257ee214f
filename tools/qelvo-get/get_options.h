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
  bool AllowHttpRedirect = false;  // https:// may be redirected to plain http://
  int32_t TimeoutMs = 0;       // 0: the protocol's own default
  int32_t MaxTimeSeconds = 0;  // 0: no bound on the whole transfer
  int32_t Retry = 5;           // retries in a row without progress; 0: none
  int32_t RetryMaxWaitSeconds = 30;
  bool Quiet = false;
  bool Help = false;
  bool Version = false;
  std::string Url;
};

inline constexpr const char* kGetVersion = "qelvo-get 1.1";

// Exit statuses, one per outcome class (and kind where users act differently on them).
inline constexpr int kExitFinished = 0;
inline constexpr int kExitFailed = 1;         // the server's answer broke the protocol, and the like
inline constexpr int kExitUsage = 2;          // command line, or a URL that cannot be served
inline constexpr int kExitLocal = 3;          // a file or folder here could not be written
inline constexpr int kExitServerRefused = 4;  // an HTTP error status, an FTP error reply or refused login
inline constexpr int kExitNetwork = 5;        // no connection, or links that kept dropping, past --retry
inline constexpr int kExitTimeout = 6;        // a stalled link past --retry, or --max-time used up
inline constexpr int kExitVerification = 7;   // the server's certificate or name did not verify
inline constexpr int kExitInterrupted = 8;    // Ctrl-C or SIGTERM

inline constexpr const char* kGetUsage =
    "usage: qelvo-get [-d DIR] [-o NAME] [--proxy HOST:PORT] [--proxy-user U] [--proxy-pass P]\n"
    "                 [--ftp-user U] [--ftp-pass P] [--ftp-active] [--ftp-tls] [--cacert FILE]\n"
    "                 [--insecure] [--allow-http-redirect] [--timeout MS] [--max-time SECONDS]\n"
    "                 [--retry N] [--retry-max-wait SECONDS] [-q] URL\n"
    "       qelvo-get -h | --help | --version\n"
    "Downloads URL (http://, https://, ftp:// or ftps://, in any case) into DIR (default: the\n"
    "current folder, created when missing) through NAME.part, resuming a part file left by an\n"
    "earlier run. A URL that names no file needs -o NAME (a bare file name). FTP logs in with\n"
    "--ftp-user and --ftp-pass, else with the URL's user and password\n"
    "(ftp://user:pass@host/path), else anonymously; --ftp-active has the server connect back\n"
    "(PORT/EPRT) instead of passive mode. https:// and ftps:// (TLS from the first byte, port\n"
    "990) check the server's certificate against the system's CA store, or the PEM bundle\n"
    "--cacert FILE, and its name; --insecure skips the check. --ftp-tls makes ftp:// require\n"
    "AUTH TLS and protected data before logging in. Redirects lead to http:// and https://,\n"
    "never from https:// down to plain http:// unless --allow-http-redirect. --timeout bounds\n"
    "each wait, --max-time the whole transfer; Ctrl-C stops it and keeps the part file.\n"
    "A link that drops (refused, reset or cut connections, a stall, HTTP 408, 429, 500, 502,\n"
    "503, 504, FTP 4xx) is resumed by itself after a wait of 1, 2, 4 ... seconds, at most\n"
    "--retry-max-wait (default 30; a server's Retry-After is honoured up to it); --retry N\n"
    "(default 5, 0 turns it off) is how many tries in a row may bring nothing new.\n"
    "Exit status: 0 finished; 1 failed otherwise (the server broke the protocol); 2 usage,\n"
    "or a URL scheme that is not supported; 3 local file error (disk full, folder not\n"
    "writable); 4 the server refused (HTTP error status, FTP error reply, login refused);\n"
    "5 network failure (no connection, or the link kept dropping); 6 timeout (a stalled link,\n"
    "or --max-time used up); 7 the server's certificate or name did not verify;\n"
    "8 interrupted. Unless the file was finished, the part file stays for a later run.\n";

// Fills opts from argv; false with a message in error on a usage error.
bool ParseGetOptions(int argc, const char* const* argv, TGetOptions& opts, std::string& error);

}  // namespace qelvo::tools
