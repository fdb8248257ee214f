// ftp:// URL paths as RFC 1738 reads them: folders relative to the login folder, the name,
// the transfer type, and what is refused before any connection.
#include "net/ftp_url.h"

#include <gtest/gtest.h>

namespace qelvo::net {
namespace {

struct FtpPathCase {
  const char* path;
  std::vector<std::string> folders;
  std::string name;
  bool ascii;
  const char* error;  // a part of the refusal, "" when the path is usable
};

TEST(FtpUrl, PathsAreRelativeToTheLoginFolder) {
  const std::string control = "the command was refused locally: the path holds a control character";
  const FtpPathCase cases[] = {
      {"/file.bin", {}, "file.bin", false, ""},
      {"/pub/linux/file.bin", {"pub", "linux"}, "file.bin", false, ""},
      // Decoded per segment: %2F is a slash inside one, so a first folder "%2Fpub" is /pub.
      {"/%2Fpub/file.bin", {"/pub"}, "file.bin", false, ""},
      {"/%2Fhome%2Fu/file.bin", {"/home/u"}, "file.bin", false, ""},
      {"/pub/%2Fetc%2Fpasswd", {"pub"}, "/etc/passwd", false, ""},
      {"/my%20files/a%20b%25.bin", {"my files"}, "a b%.bin", false, ""},
      // "//" first is the root; an empty folder further on is no CWD.
      {"//tmp/file.bin", {"/", "tmp"}, "file.bin", false, ""},
      {"/pub//file.bin", {"pub"}, "file.bin", false, ""},
      {"/pub/", {"pub"}, "", false, ""},
      {"/", {}, "", false, ""},
      // The type is no part of the name, in either case.
      {"/pub/file.txt;type=a", {"pub"}, "file.txt", true, ""},
      {"/pub/file.txt;TYPE=A", {"pub"}, "file.txt", true, ""},
      {"/pub/file.bin;type=i", {"pub"}, "file.bin", false, ""},
      {"/pub/a;b.bin", {"pub"}, "a;b.bin", false, ""},
      {"/pub;type=a/file.bin", {"pub;type=a"}, "file.bin", false, ""},
      {"/pub/file.bin;type=d", {"pub"}, "file.bin", false, "folder listing"},
      {"/pub/file.bin;type=x", {"pub"}, "file.bin", false, ";type=x"},
      {"/pub/file.bin#frag", {"pub"}, "file.bin", false, ""},
      // Control characters anywhere, once decoded, are refused.
      {"/pub/a%00b.bin", {"pub"}, std::string("a\0b.bin", 7), false, control.c_str()},
      {"/pub/a%0d%0aDELE%20x", {"pub"}, "a\r\nDELE x", false, control.c_str()},
      {"/p%0Aub/a.bin", {"p\nub"}, "a.bin", false, control.c_str()},
      {"/pub/a%7Fb",
       {"pub"},
       "a\x7F"
       "b",
       false,
       control.c_str()},
      {"/pub/a%09b", {"pub"}, "a\tb", false, control.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const TFtpUrlPath p = ParseFtpUrlPath(c.path);
    EXPECT_EQ(p.Folders, c.folders);
    EXPECT_EQ(p.Name, c.name);
    EXPECT_EQ(p.Ascii, c.ascii);
    if (*c.error == 0) EXPECT_EQ(p.Error, "");
    else EXPECT_NE(p.Error.find(c.error), std::string::npos) << p.Error;
  }
}

}  // namespace
}  // namespace qelvo::net
