/*
 * Text, URL, number and byte helpers shared by the networking code. URLs are split into request
 * parts, and relative references are resolved against a base path by removing dot segments. Folded
 * header lines are joined, and decimal and hexadecimal parsing is bounded so it refuses overflow.
 * There are also big-endian packing, stream byte copies, and a millisecond tick with a wrap-aware
 * difference. No helper keeps state; TickSpan measures spans between values returned by TickNow.
 */
#include "net/text_util.h"

#include <cctype>

#include "platform/clock.h"
#include "rtl/byte_order.h"

namespace qelvo::net {

// When the delimiter is absent, both TextBefore and TextAfter return the whole text.
std::string TextBefore(const std::string& text, const std::string& delimiter) {
  const auto p = text.find(delimiter);
  return p == std::string::npos ? text : text.substr(0, p);
}

std::string TextAfter(const std::string& text, const std::string& delimiter) {
  const auto p = text.find(delimiter);
  return p == std::string::npos ? text : text.substr(p + delimiter.size());
}

// Only the space character is trimmed; tabs and other whitespace stay.
std::string TrimSpacesLeft(const std::string& text) {
  size_t b = 0;
  while (b < text.size() && text[b] == ' ') ++b;
  return text.substr(b);
}

std::string TrimSpacesRight(const std::string& text) {
  size_t e = text.size();
  while (e > 0 && text[e - 1] == ' ') --e;
  return text.substr(0, e);
}

// Bytes 0x80 and above are not counted as control characters.
bool HoldsControlCharacter(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

std::string TrimSpaces(const std::string& text) { return TrimSpacesLeft(TrimSpacesRight(text)); }

// Example: text "a , b, c" with "," returns "a" and leaves "b, c"; without the delimiter, the
// whole trimmed text is returned and text becomes empty.
std::string TakeToken(std::string& text, const std::string& delimiter) {
  const auto p = text.find(delimiter);
  std::string token;
  std::string rest;
  if (p == std::string::npos) {
    token = text;
  } else {
    token = text.substr(0, p);
    rest = text.substr(p + delimiter.size());
  }
  text = TrimSpaces(rest);
  return TrimSpaces(token);
}

TUrlParts SplitUrl(const std::string& url) {
  TUrlParts u;
  u.Protocol = "http";
  u.Port = "80";
  std::string rest = url;
  if (url.find("://") != std::string::npos) {
    u.Protocol = TextBefore(url, "://");
    rest = TextAfter(url, "://");
  }
  // The default port follows the scheme without regard to case; an explicit port later replaces
  // it.
  const std::string upper = rtl::UpperCaseAscii(u.Protocol);
  if (upper == "HTTPS") u.Port = "443";
  if (upper == "FTP") u.Port = "21";
  if (upper == "FTPS") u.Port = "990";

  // The fragment is the client's own (RFC 3986 3.5): never sent, never part of a name.
  rest = rest.substr(0, rest.find('#'));
  // The authority ends at the first "/" or "?" (RFC 3986 3.2); an "@" after that belongs
  // to the path or query and never names the host.
  const auto authorityEnd = rest.find_first_of("/?");
  // The last "@" before the end of the authority is taken, so "a@b@host" gives user "a@b".
  const auto at = rest.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
  if (at != std::string::npos && (authorityEnd == std::string::npos || at < authorityEnd)) {
    const std::string userPart = rest.substr(0, at);
    rest = rest.substr(at + 1);
    // Only the first colon splits user from password; the password may hold further colons.
    const auto colon = userPart.find(':');
    if (colon != std::string::npos) {
      u.User = userPart.substr(0, colon);
      u.Password = userPart.substr(colon + 1);
    } else {
      u.User = userPart;
    }
  }

  std::string authority = rest;
  std::string pathText;
  const auto firstSlash = rest.find_first_of("/?");
  if (firstSlash != std::string::npos) {
    authority = rest.substr(0, firstSlash);
    // A query right after the authority has the empty path, which is sent as "/".
    pathText = rest.substr(rest[firstSlash] == '/' ? firstSlash + 1 : firstSlash);
  }

  if (!authority.empty() && authority[0] == '[') {
    const std::string inner = authority.substr(1);
    const auto close = inner.find(']');
    u.Host = inner.substr(0, close);
    if (close != std::string::npos) {
      const std::string after = inner.substr(close + 1);
      // Anything after "]" other than ":" and a port is ignored; with no "]", the rest of the
      // authority becomes the host.
      if (!after.empty() && after[0] == ':') u.Port = after.substr(1);
    }
  } else if (authority.find(':') != std::string::npos) {
    // Without brackets, the first colon splits host from port.
    u.Host = TextBefore(authority, ":");
    u.Port = TextAfter(authority, ":");
  } else {
    u.Host = authority;
  }

  u.RequestUri.assign(1, '/').append(pathText);
  const auto q = pathText.find('?');
  if (q != std::string::npos) {
    u.Path.assign(1, '/').append(pathText, 0, q);
    u.Parameters = pathText.substr(q + 1);
  } else {
    u.Path.assign(1, '/').append(pathText);
  }
  u.HostGiven = !u.Host.empty();
  // An empty host becomes localhost, and HostGiven records that none was written.
  if (u.Host.empty()) u.Host = "localhost";
  return u;
}

namespace {
// The five parts of a URI reference (RFC 3986 3), the fragment left out.
struct TReference {
  std::string Scheme;  // without ":"; empty for a relative reference
  bool HasAuthority = false;
  std::string Authority;
  std::string Path;
  bool HasQuery = false;
  std::string Query;
};

// A scheme is taken only when the first of ":", "/" and "?" is a colon after at least one
// character, the text starts with a letter, and every byte before the colon is a letter, a digit,
// "+", "-" or ".". So "a/b:c" and "1x:y" have no scheme.
TReference ParseReference(const std::string& text) {
  TReference r;
  std::string rest = text.substr(0, text.find('#'));
  const auto colon = rest.find_first_of(":/?");
  if (colon != std::string::npos && colon > 0 && rest[colon] == ':' &&
      std::isalpha(static_cast<unsigned char>(rest[0])) &&
      rest.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-.") >= colon) {
    r.Scheme = rest.substr(0, colon);
    rest.erase(0, colon + 1);
  }
  if (rest.rfind("//", 0) == 0) {
    // The authority runs from after "//" to the next "/" or "?", or to the end.
    const auto end = rest.find_first_of("/?", 2);
    r.HasAuthority = true;
    r.Authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    rest.erase(0, end == std::string::npos ? rest.size() : end);
  }
  const auto q = rest.find('?');
  r.Path = rest.substr(0, q);
  if (q != std::string::npos) {
    r.HasQuery = true;
    r.Query = rest.substr(q + 1);
  }
  return r;
}
}  // namespace

// Example: "/a/b/c/./../../g" becomes "/a/g": "/./" is dropped, then each "/../" removes the
// segment written last. A leading "../" or "./" is discarded, so a relative path cannot climb
// above its start.
std::string RemoveDotSegments(const std::string& path) {
  std::string in = path;
  std::string out;
  // Erases out from its last "/", or all of out when it holds none.
  auto dropLastSegment = [&out] {
    const auto slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) in.erase(0, 3);
    else if (in.rfind("./", 0) == 0) in.erase(0, 2);
    else if (in.rfind("/./", 0) == 0) in.erase(0, 2);
    else if (in == "/.") in = "/";
    else if (in.rfind("/../", 0) == 0) in.erase(0, 3), dropLastSegment();
    else if (in == "/..") in = "/", dropLastSegment();
    else if (in == "." || in == "..") in.clear();
    else {
      // Copies one segment, with its leading "/" if any, up to the next "/".
      const auto next = in.find('/', in[0] == '/' ? 1 : 0);
      out += in.substr(0, next);
      in.erase(0, next == std::string::npos ? in.size() : next);
    }
  }
  return out;
}

std::string ResolveReference(const std::string& base, const std::string& reference) {
  const TReference b = ParseReference(base);
  const TReference r = ParseReference(reference);
  TReference t;
  // A reference with a scheme is taken whole, even when it names the base's scheme.
  if (!r.Scheme.empty()) {
    t = r;
    t.Path = RemoveDotSegments(r.Path);
  } else {
    t.Scheme = b.Scheme;
    if (r.HasAuthority) {
      t.HasAuthority = true;
      t.Authority = r.Authority;
      t.Path = RemoveDotSegments(r.Path);
      t.HasQuery = r.HasQuery;
      t.Query = r.Query;
    } else {
      t.HasAuthority = b.HasAuthority;
      t.Authority = b.Authority;
      if (r.Path.empty()) {
        t.Path = b.Path;
        t.HasQuery = r.HasQuery || b.HasQuery;
        t.Query = r.HasQuery ? r.Query : b.Query;
      } else {
        t.HasQuery = r.HasQuery;
        t.Query = r.Query;
        if (r.Path[0] == '/') {
          t.Path = RemoveDotSegments(r.Path);
        } else {
          // Merge (5.2.3): the base path up to its last "/", or "/" under an authority.
          std::string merged;
          if (b.HasAuthority && b.Path.empty()) merged = "/" + r.Path;
          else {
            const auto slash = b.Path.rfind('/');
            merged = (slash == std::string::npos ? std::string() : b.Path.substr(0, slash + 1)) + r.Path;
          }
          t.Path = RemoveDotSegments(merged);
        }
      }
    }
  }
  std::string out;
  if (!t.Scheme.empty()) out += t.Scheme + ":";
  if (t.HasAuthority) out += "//" + t.Authority;
  // A path starting "//" without an authority would read back as one (RFC 3986 5.3).
  else if (t.Path.rfind("//", 0) == 0) out += "/.";
  out += t.Path;
  if (t.HasQuery) out += "?" + t.Query;
  return out;
}

// Example: "ab\r\ncd" gives Position 2 and Break "\r\n"; "\n\r" also counts as one two-byte break,
// and a lone "\r" or "\n" as a one-byte break. With no break, a default TLineBreak comes back.
TLineBreak FindLineBreak(const ByteString& bytes) {
  TLineBreak r;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    r.Position = static_cast<int64_t>(i);
    const char other = c == '\r' ? '\n' : '\r';
    if (i + 1 < bytes.size() && bytes[i + 1] == other) r.Break = bytes.substr(i, 2);
    else r.Break = std::string(1, c);
    return r;
  }
  return r;
}

// Example: lines "Subject: a", "\tb", "" give "Subject: a b" and leave index at 2. Folding stops
// at an empty line or at one that does not start with a space, tab, '"', ':' or '='. The list's
// last line is never folded in, and an empty line at index returns at once.
std::string NextHeaderLine(const rtl::TStringList& lines, int& index) {
  std::string result = lines.Strings(index);
  ++index;
  if (!result.empty()) {
    while (index < lines.Count() - 1) {
      std::string candidate = lines.Strings(index);
      if (candidate.empty()) break;
      for (auto& ch : candidate)
        if (ch == '\t') ch = ' ';
      const char first = candidate[0];
      if (first != ' ' && first != '"' && first != ':' && first != '=') break;
      result += ' ';
      result += rtl::Trim(candidate);
      ++index;
    }
  }
  return rtl::TrimRight(result);
}

namespace {
// Example: base 10 with maxValue 255: "255" passes, since 25 is not above (255 - 5) / 10 = 25,
// while "256" fails, as 25 > (255 - 6) / 10 = 24. Empty text, too many digits and a digit outside
// the base all fail and leave value untouched.
bool ParseDigits(const std::string& text, uint64_t base, size_t maxDigits, uint64_t maxValue, uint64_t& value) {
  if (text.empty() || text.size() > maxDigits) return false;
  uint64_t v = 0;
  for (const char c : text) {
    const int d = HexDigitValue(c);
    if (d < 0 || static_cast<uint64_t>(d) >= base) return false;
    // v * base + d <= maxValue, checked without overflowing.
    if (static_cast<uint64_t>(d) > maxValue || v > (maxValue - static_cast<uint64_t>(d)) / base) return false;
    v = v * base + static_cast<uint64_t>(d);
  }
  value = v;
  return true;
}
}  // namespace

// Hex letters are accepted in either case; any other character gives -1.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseDecimal(const std::string& text, uint64_t& value, size_t maxDigits, uint64_t maxValue) {
  return ParseDigits(text, 10, maxDigits, maxValue, value);
}

bool ParseHex(const std::string& text, uint64_t& value, size_t maxDigits, uint64_t maxValue) {
  return ParseDigits(text, 16, maxDigits, maxValue, value);
}

int32_t DecimalOrZero(const std::string& text) {
  uint64_t v = 0;
  // At most nine digits keep the value below 2^31; anything else, a sign or a tenth digit
  // included, gives 0.
  return ParseDecimal(text, v, 9) ? static_cast<int32_t>(v) : 0;
}

ByteString ReplaceAll(const ByteString& bytes, const ByteString& search, const ByteString& replacement) {
  // An empty search returns the input unchanged rather than matching everywhere.
  if (bytes.empty() || search.empty()) return bytes;
  ByteString out;
  out.reserve(bytes.size());
  size_t pos = 0;
  for (;;) {
    // Matches do not overlap: in "aaa", replacing "aa" with "x" gives "xa".
    const auto hit = bytes.find(search, pos);
    if (hit == ByteString::npos) break;
    out.append(bytes, pos, hit - pos);
    out += replacement;
    pos = hit + search.size();
  }
  out.append(bytes, pos, ByteString::npos);
  return out;
}

int CountChar(const std::string& text, char c) {
  int n = 0;
  for (const char ch : text)
    if (ch == c) ++n;
  return n;
}

// High byte first: 0x1234 gives the bytes 0x12 and 0x34.
ByteString PackWord(uint16_t value) {
  ByteString s;
  rtl::AppendBe16(s, value);
  return s;
}

// Any position below -1 yields 0.
uint16_t UnpackWord(const ByteString& bytes, int64_t position) {
  // A position one before the start still sees its second byte, as high bytes go first.
  if (position < 0) return position == -1 ? static_cast<uint16_t>(rtl::GetBe16(bytes) >> 8) : 0;
  return rtl::GetBe16(bytes, static_cast<size_t>(position));
}

ByteString PackLongWord(uint32_t value) {
  ByteString s;
  rtl::AppendBe32(s, value);
  return s;
}

uint32_t SwapByteOrder(uint32_t value) {
  // Example: 0x11223344 becomes 0x44332211.
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

ByteString ReadBytesFromStream(rtl::TStream& stream, int64_t count) {
  if (count <= 0) return {};
  ByteString s(static_cast<size_t>(count), '\0');
  const int64_t got = stream.Read(s.data(), count);
  // The string is shrunk to what the stream delivered; a negative count from Read leaves it empty.
  s.resize(static_cast<size_t>(got > 0 ? got : 0));
  return s;
}

void WriteBytesToStream(rtl::TStream& stream, const ByteString& bytes) {
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

uint32_t TickNow() {
  const int64_t freq = platform::QueryPerformanceFrequency();
  // Without a usable performance counter, the tick count is used instead.
  if (freq <= 0) return platform::GetTickCount();
  const int64_t counter = platform::QueryPerformanceCounter();
  // Split to avoid overflow of counter * 1000.
  const int64_t ms = (counter / freq) * 1000 + ((counter % freq) * 1000) / freq;
  // Example: counter 2500 at frequency 1000 gives 2 * 1000 + 500 * 1000 / 1000 = 2500 ms; the
  // result is cut to 32 bits, so it wraps.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

uint32_t TickSpan(uint32_t oldTick, uint32_t newTick) {
  if (oldTick == newTick) return 0;
  // Example: old 0xFFFFFFF0 and new 0x10 both shift by 0x80000000, to 0x7FFFFFF0 and 0x80000010,
  // giving 0x20, that is 32 ms across the wrap.
  if (newTick < oldTick) {
    oldTick += 0x80000000u;
    newTick += 0x80000000u;
  }
  const uint32_t d = newTick - oldTick;
  if (oldTick > newTick && d != 0) return 0u - d;
  return d;
}

}  // namespace qelvo::net
