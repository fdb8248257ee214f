#pragma once
// The path of an ftp:// URL as RFC 1738 reads it: folders relative to the login folder,
// one CWD each, then the file's name for SIZE and RETR. Each segment is percent-decoded
// on its own, so "%2F" is a "/" inside a segment: a first folder "%2Fpub" is the absolute
// /pub. A ";type=a" or ";type=i" after the name picks the transfer type and is not part
// of the name.
#include <string>
#include <vector>

namespace qelvo::net {

struct TFtpUrlPath {
  std::vector<std::string> Folders;  // CWD arguments, in order
  std::string Name;                  // the file's name; empty when the path names a folder
  bool Ascii = false;                // ";type=a"
  std::string Error;                 // why the path cannot be asked for; empty when it can
};

// path: the URL's path as it stands (from SplitUrl), "/" first.
TFtpUrlPath ParseFtpUrlPath(const std::string& path);

}  // namespace qelvo::net
