#pragma once
// The URL schemes the download manager serves: one table that qelvo-get, the component's
// choice of driver and the redirect check all read, so a scheme is never recognised in one
// place and sent to the wrong protocol in another. Names match without regard to case
// ("FTP://host/x" is FTP); a scheme not in the table is refused before any connection.
#include <cstdint>
#include <string>
#include <string_view>

namespace qelvo::download {

enum TQvProtocolo : uint8_t { protNenhum = 0, protHTTP = 1, protFTP = 2 };

struct TScheme {
  const char* Name;         // lower case, as written in URLs
  const char* DefaultPort;  // when the URL names none
  TQvProtocolo Driver;
  bool Tls;  // TLS from the first byte
};

// The scheme named by a URL ("" when it has no "scheme://" prefix, or an empty one).
std::string_view UrlScheme(std::string_view url);
// The table's entry for a scheme name, nullptr when the name is not served.
const TScheme* FindScheme(std::string_view name);
// The entry for a URL: its own scheme, or http for a URL without one (the client's
// default). nullptr for a scheme that is not served.
const TScheme* SchemeOfUrl(std::string_view url);

// The words a refusal uses: "unsupported protocol \"gopher\"".
std::string UnsupportedSchemeReason(std::string_view url);

}  // namespace qelvo::download
