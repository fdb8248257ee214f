/*
 * Turns names from URL paths and "filename=" header lines into bare local file names, and builds
 * part-file names and folder paths. Both network routes end in SafeFileName, which turns "/" into
 * "\" so the path helper sees one separator, keeps the last segment, trims blanks and rejects dot
 * names and control characters; the header route also strips leading dots.
 */
#include "download/file_names.h"

#include <algorithm>
#include <cstring>

#include "rtl/file_path.h"

namespace qelvo::download {

std::string SafeFileName(const std::string& name) {
  std::string flat = name;
  // "a/b\c" yields "c".
  std::replace(flat.begin(), flat.end(), '/', '\\');
  std::string base = rtl::ExtractFileName(flat);
  // Blanks around a name are never meant (they come from header formatting).
  const size_t first = base.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  // "  a.txt\t" becomes "a.txt".
  base = base.substr(first, base.find_last_not_of(" \t") - first + 1);
  if (base == "." || base == "..") return "";
  // Bytes below 0x20 and DEL are control characters; a single one rejects the whole name.
  for (unsigned char c : base)
    if (c < 0x20 || c == 0x7F) return "";
  return base;
}

std::string FileNameFromUrlPath(const std::string& path) {
  std::string flat = path;
  std::replace(flat.begin(), flat.end(), '/', '\\');
  // A path ending in "/" has an empty last segment, so the result is "".
  return SafeFileName(rtl::ExtractFileName(flat));
}

std::string FileNameFromHeaderLine(const std::string& line) {
  static constexpr const char kKey[] = "filename=";
  const size_t at = line.find(kKey);
  if (at == std::string::npos) return "";
  const std::string rest = line.substr(at + std::strlen(kKey));
  std::string value;
  if (!rest.empty() && rest[0] == '"') {
    for (size_t i = 1; i < rest.size(); ++i) {
      // A backslash takes the next character literally; an unclosed quote runs to the end of the
      // line.
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        value += rest[++i];
      } else if (rest[i] == '"') {
        break;
      } else {
        value += rest[i];
      }
    }
  } else {
    // The blanks around a bare value are trimmed later by SafeFileName.
    value = rest.substr(0, rest.find(';'));
  }
  // The server's choice never names a hidden file (a ".profile" beside the user's own).
  std::string name = SafeFileName(value);
  // "..profile" becomes "profile"; a name of dots only yields "".
  const size_t first = name.find_first_not_of('.');
  return first == std::string::npos ? std::string() : name.substr(first);
}

bool HasPartSuffix(const std::string& name) {
  const size_t n = std::strlen(kPartSuffix);
  // Strictly longer, so ".part" alone does not count.
  return name.size() > n && name.compare(name.size() - n, n, kPartSuffix) == 0;
}

std::string WithPartSuffix(const std::string& name) { return name + kPartSuffix; }

std::string NormalizeFolder(const std::string& folder) {
  // Every byte up to the space counts as blank, control characters included.
  auto blank = [](unsigned char c) { return c <= ' '; };
  const auto first = std::find_if_not(folder.begin(), folder.end(), blank);
  if (first == folder.end()) return "";
  const auto last = std::find_if_not(folder.rbegin(), folder.rend(), blank).base();
  return rtl::IncludeTrailingBackslash(std::string(first, last));
}

}  // namespace qelvo::download
