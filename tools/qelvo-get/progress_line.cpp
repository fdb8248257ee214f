#include "tools/qelvo-get/progress_line.h"

#include <cstdio>

namespace qelvo::tools {

std::string FormatProgressLine(int64_t bytesToDownload, int64_t bytesDownloaded, double averageSpeed, uint16_t sec) {
  char buf[160];
  if (bytesToDownload > 0) {
    const long long pct = bytesDownloaded * 100 / bytesToDownload;
    std::snprintf(buf, sizeof buf, "%11lld / %lld bytes  %3lld%%  %.2f KB/s  %02u:%02u:%02u left",
                  static_cast<long long>(bytesDownloaded), static_cast<long long>(bytesToDownload), pct, averageSpeed,
                  sec / 3600u, sec / 60u % 60u, sec % 60u);
  } else {
    std::snprintf(buf, sizeof buf, "%11lld bytes  %.2f KB/s", static_cast<long long>(bytesDownloaded), averageSpeed);
  }
  return buf;
}

}  // namespace qelvo::tools
