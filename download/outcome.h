#pragma once
// How one download ended, filled by its driver and read by everyone who reports it: the
// component's retry loop decides on it, qelvo-get prints it and picks its exit status from
// it, the installer's "download did not finish" box shows it. Nothing else works out why a
// download failed.
//
// Classes:
// - transient: the link or the server may do better soon (refused or reset connections,
//   a body cut short or stalled, a wait that timed out, HTTP 408/429/500/502/503/504, FTP
//   4xx replies); the component resumes from the part file by itself;
// - permanent: asking again gets the same answer (other HTTP 4xx/5xx, FTP 5xx replies,
//   a refused login, a certificate that does not verify, an unsupported scheme, a name
//   that does not resolve);
// - local: this machine's fault (disk full, folder missing, file not writable);
// - interrupted: the user (or a time limit) stopped it.
#include <cstdint>
#include <string>
#include <utility>

namespace qelvo::download {

enum class TOutcomeClass : uint8_t { Finished, Transient, Permanent, Local, Interrupted };

// What kind of failure, finer than the class, for renderings that tell them apart (an exit
// status, the installer's words).
enum class TFailureKind : uint8_t {
  None,
  HttpStatus,    // the server answered with an error status (HttpStatus)
  Network,       // connection refused, reset, closed early, name not resolved
  Timeout,       // a wait ran out (stall)
  Verification,  // TLS: certificate or host name refused, handshake failed
  Protocol,      // the server's answer broke the protocol, or a redirect not followed
  Login,         // FTP login refused
  Unsupported,   // a URL scheme the download manager does not serve
  Local,         // disk or file-system failure here
  Interrupted,   // stopped by the user
};

struct TDownloadOutcome {
  TOutcomeClass Class = TOutcomeClass::Finished;
  TFailureKind Kind = TFailureKind::None;
  std::string Reason;     // in the user's terms, English; "" when finished
  int64_t BytesHeld = 0;  // bytes in the part file (or the whole file once finished)
  // The technical detail a rendering in another language quotes as it stands: the status
  // line ("404 Not Found") or FTP reply, the socket error ("10061: Connection refused"),
  // the TLS layer's words. May be empty.
  std::string Detail;
  int32_t HttpStatus = 0;          // the error status when Kind is HttpStatus (FTP: the reply code)
  int32_t RetryAfterSeconds = -1;  // the server's Retry-After, -1 when none
  int Tries = 1;                   // tries the component made
  // The local file a Local failure is about, in the component's form ("" when none); the
  // Reason then does not name it, so a front end can show it in its own form.
  std::string Path;

  bool Finished() const { return Class == TOutcomeClass::Finished; }
  static TDownloadOutcome Failed(TOutcomeClass c, TFailureKind k, std::string reason) {
    TDownloadOutcome o;
    o.Class = c;
    o.Kind = k;
    o.Reason = std::move(reason);
    return o;
  }
};

const char* OutcomeClassName(TOutcomeClass c);

}  // namespace qelvo::download
