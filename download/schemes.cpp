/*
 * Resolves URLs to the fixed scheme table: UrlScheme takes the text before the first "://",
 * FindScheme compares it with each entry regardless of ASCII case, and SchemeOfUrl treats a URL
 * without "://" as http.
 */
#include "download/schemes.h"

#include <array>

#include "rtl/text.h"

namespace qelvo::download {

namespace {

constexpr std::array<TScheme, 4> kSchemes{{
    {"http", "80", protHTTP, false},
    {"https", "443", protHTTP, true},
    {"ftp", "21", protFTP, false},
    {"ftps", "990", protFTP, true},
}};

}  // namespace

std::string_view UrlScheme(std::string_view url) {
  const size_t sep = url.find("://");
  // "host/f" has no separator and yields "", while "://x" yields "" too, from an empty prefix.
  if (sep == std::string_view::npos) return {};
  return url.substr(0, sep);
}

const TScheme* FindScheme(std::string_view name) {
  for (const TScheme& s : kSchemes)
    if (rtl::SameTextAscii(s.Name, name)) return &s;
  return nullptr;
}

const TScheme* SchemeOfUrl(std::string_view url) {
  // An empty scheme, as in "://x", still reaches FindScheme and gets nullptr, not http.
  if (url.find("://") == std::string_view::npos) return FindScheme("http");
  return FindScheme(UrlScheme(url));
}

std::string UnsupportedSchemeReason(std::string_view url) {
  return "unsupported protocol \"" + std::string(UrlScheme(url)) + "\"";
}

}  // namespace qelvo::download
