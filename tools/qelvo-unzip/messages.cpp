/*
 * Turns archive failures into one-line user messages and keeps an overflow-free total of item
 * sizes. DescribeFailure takes wording from UserWords for archive-class codes, falls back to the
 * exception text and then the catalogue text, escapes the result and appends the bracketed code.
 * TSizeTotal adds sizes into four 32-bit limbs and prints them by repeated long division.
 */
#include "tools/qelvo-unzip/messages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "unzip/zip_methods.h"

namespace qelvo::tools {

using namespace qelvo::archive;

std::string EscapeControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Tab, newline and carriage return are escaped as well; bytes from 0x80 up pass unchanged, so
    // UTF-8 names stay readable.
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

// The catalogue's wording where a user would say it otherwise; "" keeps the exception's.
std::string UserWords(int32_t code, const TFailureContext& context) {
  switch (code) {
    case kArcZipVersion: return "needs a newer version to extract";
    case kArcZipInvalidMethod: return unzip::UnsupportedMethodText(context.Method);
    case kArcZipInvalidPassword:
      return context.PasswordGiven ? "wrong password" : "encrypted: a password is required (-P)";
    case kArcZipBadCRC: return "CRC mismatch";
    case kArcZipInvalidLFH: return "local header does not match the central directory";
    case kArcZipInvalid: return "damaged archive data";
    case kArcReadError: return "error reading the archive";
    case kArcUnsafePath: return "path leaves the target folder";
    case kArcBadWindowsName: return "name is not valid on Windows";
    case kArcBadStream: return "unreadable archive stream";
    case kArcEmptyName: return "the item has no name";
    case kArcZipDataDescriptorMismatch: return "data descriptor does not match the central directory";
  }
  return "";
}

}  // namespace

std::string DescribeFailure(TArcErrorClass errorClass, int32_t errorCode, const std::string& exceptionText,
                            const TFailureContext& context) {
  if (errorClass == ecArchive) {
    std::string words = UserWords(errorCode, context);
    // An unsafe link says which target it refused.
    if (errorCode == kArcUnsafePath && !exceptionText.empty() && exceptionText != ArcErrorText(errorCode))
      words = exceptionText;
    // Fallback order is catalogue wording, then exception text, then ArcErrorText; an unlisted
    // code with empty exception text gets ArcErrorText(code).
    if (words.empty()) words = exceptionText.empty() ? ArcErrorText(errorCode) : exceptionText;
    return EscapeControls(words) + " [" + std::to_string(errorCode) + "]";
  }
  std::string text = EscapeControls(exceptionText);
  if (text.empty()) text = "failed";
  return text + " [" + ErrorClassName(errorClass) + " " + std::to_string(errorCode) + "]";
}

void TSizeTotal::Add(int64_t size) {
  // Zero and negative sizes are skipped, so a negative size field never lowers the total.
  if (size <= 0) return;
  uint64_t carry = static_cast<uint64_t>(size);
  for (uint32_t& limb : limbs_) {
    // Only the low 32 bits of carry join this limb, and the high bits move on. Example: adding
    // 0x100000005 to zero sets limb 0 to 5, carries 1, and sets limb 1 to 1.
    const uint64_t sum = limb + (carry & 0xFFFFFFFFu);
    limb = static_cast<uint32_t>(sum);
    carry = (carry >> 32) + (sum >> 32);
  }
}

std::string TSizeTotal::Text() const {
  uint32_t v[4] = {limbs_[0], limbs_[1], limbs_[2], limbs_[3]};
  auto zero = [&] { return (v[0] | v[1] | v[2] | v[3]) == 0; };
  if (zero()) return "0";
  std::string digits;
  while (!zero()) {
    // One long division by 10, most significant limb first.
    uint64_t rest = 0;
    for (int i = 3; i >= 0; --i) {
      // rest is below 10, so part fits in 64 bits; each pass leaves the lowest decimal digit in
      // rest.
      const uint64_t part = (rest << 32) | v[i];
      v[i] = static_cast<uint32_t>(part / 10);
      rest = part % 10;
    }
    digits += static_cast<char>('0' + static_cast<int>(rest));
  }
  // The digits were produced least significant first.
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace qelvo::tools
