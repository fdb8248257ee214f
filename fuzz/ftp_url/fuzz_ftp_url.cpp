// An ftp:// URL of arbitrary bytes: the path's reading must hold its promises. A usable
// path has no control character in any folder or the name and no empty folder; every
// folder is a piece of the path, so nothing grows beyond what the URL held.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/ftp_url.h"
#include "net/text_util.h"

using namespace qelvo::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s(reinterpret_cast<const char*>(data), size);
  for (const std::string& path : {SplitUrl("ftp://h" + s).Path, s}) {
    const TFtpUrlPath p = ParseFtpUrlPath(path);
    size_t total = p.Name.size();
    for (const std::string& f : p.Folders) {
      if (f.empty()) __builtin_trap();
      if (p.Error.empty() && HoldsControlCharacter(f)) __builtin_trap();
      total += f.size();
    }
    if (p.Error.empty() && HoldsControlCharacter(p.Name)) __builtin_trap();
    if (total > path.size() + 1) __builtin_trap();
  }
  return 0;
}
