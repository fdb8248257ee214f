#include "net/ftp_url.h"

#include "net/codec_util.h"
#include "net/text_util.h"

namespace qelvo::net {
namespace {

bool SameLetter(char a, char lower) { return a == lower || a == lower - 'a' + 'A'; }

}  // namespace

TFtpUrlPath ParseFtpUrlPath(const std::string& path) {
  TFtpUrlPath r;
  std::string p = path.substr(0, path.find('#'));
  if (!p.empty() && p[0] == '/') p.erase(0, 1);  // the separator after the host

  // ";type=X" ends the last segment (the type may be written in either case).
  const size_t lastSlash = p.rfind('/');
  const size_t semi = p.find(';', lastSlash == std::string::npos ? 0 : lastSlash + 1);
  if (semi != std::string::npos) {
    const std::string param = p.substr(semi + 1);
    const bool typeParam = param.size() >= 5 && SameLetter(param[0], 't') && SameLetter(param[1], 'y') &&
                           SameLetter(param[2], 'p') && SameLetter(param[3], 'e') && param[4] == '=';
    if (typeParam) {
      const std::string code = param.substr(5);
      if (code.size() == 1 && SameLetter(code[0], 'a')) r.Ascii = true;
      else if (code.size() == 1 && SameLetter(code[0], 'd'))
        r.Error = "the URL asks for a folder listing (;type=d), which this download does not serve";
      else if (!(code.size() == 1 && SameLetter(code[0], 'i')))
        r.Error = "the URL's type \";" + param + "\" is none of ;type=a, ;type=i";
      p.erase(semi);
    }
  }

  size_t start = 0;
  for (;;) {
    const size_t slash = p.find('/', start);
    std::string segment =
        PercentDecode(p.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (HoldsControlCharacter(segment) && r.Error.empty())
      r.Error = "the command was refused locally: the path holds a control character";
    if (slash == std::string::npos) {
      r.Name = std::move(segment);
      break;
    }
    // An empty first segment ("//x") is the root, as with other clients; empty ones
    // further on would be a CWD without argument, which servers refuse: skipped.
    if (!segment.empty()) r.Folders.push_back(std::move(segment));
    else if (start == 0) r.Folders.push_back("/");
    start = slash + 1;
  }
  return r;
}

}  // namespace qelvo::net
