/*
 * Matches archive items against name masks and converts their modification stamps. Stored-name
 * matching puts the stored name in backslash form and drops a folder item's trailing delimiter,
 * then compares it with the mask's folder and file parts. The Ex form tries each
 * semicolon-separated mask in turn. Disk-name matching and DiskPath work on the item's disk file
 * name instead.
 */
#include "archive/archive_item.h"

#include "archive/dos_time.h"
#include "archive/paths.h"
#include "platform/file_system.h"
#include "rtl/text.h"

namespace qelvo::archive {

namespace {

// The stored name with "/" as "\" and, for a folder item, without its trailing delimiter.
std::string ComparableStoredName(const TArcArchiveItem& item) {
  std::string name = item.FileName();
  ToBackslashes(name);
  // Dropping the delimiter makes a folder stored as "docs/" compare as "docs", so it matches the
  // same masks as a file of that name.
  if (item.IsDirectory() && !name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

}  // namespace

// Folder items report only the directory attribute; every other item reports none.
uint32_t TArcArchiveItem::NativeFileAttributes() const { return IsDirectory() ? uint32_t{platform::faDirectory} : 0u; }

rtl::TDateTime TArcArchiveItem::LastModTimeAsDateTime() const {
  return DosStampToDateTime(LastModFileDate(), LastModFileTime());
}

void TArcArchiveItem::SetLastModTimeAsDateTime(rtl::TDateTime value) {
  // A value outside 1980..2107 comes back as two zero words, and those are stored as they are.
  const TArcDosStamp stamp = DateTimeToDosStamp(value);
  SetLastModFileTime(stamp.Time);
  SetLastModFileDate(stamp.Date);
}

std::string TArcArchiveItem::DiskPath() const {
  // The trailing backslash is kept: "a\b\c.txt" gives "a\b\", and a name with no backslash gives
  // an empty string.
  const size_t at = FDiskFileName.rfind('\\');
  return at == std::string::npos ? std::string() : FDiskFileName.substr(0, at + 1);
}

std::string TArcArchiveItem::StoredPath() const { return DiskPath(); }

bool TArcArchiveItem::MatchesStoredName(std::string_view mask) const {
  std::string m(mask);
  ToBackslashes(m);
  const TArcPathParts parts = SplitPathParts(m);
  const std::string pattern = parts.Folder + parts.FileName;
  const std::string name = ComparableStoredName(*this);
  // "Every item" takes a nameless one too, so that it is refused rather than passed over.
  if (name.empty()) return pattern == "*" || pattern == "*.*";
  return NameMatchesMask(name, pattern);
}

bool TArcArchiveItem::MatchesStoredNameEx(std::string_view masks) const {
  // Each part is trimmed, so "*.txt; *.doc" tests "*.txt" and then "*.doc". The first match
  // returns true, and an empty list matches nothing.
  while (!masks.empty()) {
    const size_t sep = masks.find(';');
    const std::string part = rtl::Trim(masks.substr(0, sep));
    if (MatchesStoredName(part)) return true;
    if (sep == std::string_view::npos) break;
    masks.remove_prefix(sep + 1);
  }
  return false;
}

bool TArcArchiveItem::MatchesDiskName(std::string_view mask) const {
  // Unlike MatchesStoredName, the mask is used whole, without splitting it into folder and file
  // parts, and a folder item keeps any trailing delimiter.
  std::string name = FDiskFileName, m(mask);
  ToBackslashes(name);
  ToBackslashes(m);
  return NameMatchesMask(name, m);
}

}  // namespace qelvo::archive
