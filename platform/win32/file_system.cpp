// File system through the wide-character Windows calls.
#include "platform/file_system.h"

#include <algorithm>
#include <utility>

#include "platform/win32/windows_api.h"
#include "rtl/file_path.h"

#include <shlobj.h>

namespace qelvo::platform {
using win32::Fail;
using win32::Narrow;
using win32::Wide;

namespace {

// Fills data with the attributes, size and times of path in one call.
bool Attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return Fail(false);
  return true;
}

// Trace: "C:\dir\\" becomes "C:\dir", "C:\\" stops at "C:\", and a lone "\" stays because the size
// must exceed 1.
std::string WithoutTrailingSeparators(std::string s) {
  // "C:\" keeps its separator: without it, it names the drive's current folder.
  while (s.size() > 1 && (s.back() == '\\' || s.back() == '/') && !(s.size() == 3 && s[1] == ':')) s.pop_back();
  return s;
}

// The date is split into SYSTEMTIME fields and converted; false if either Windows conversion
// rejects the value.
bool ToFileTime(rtl::TDateTime localTime, FILETIME& utc) {
  int y, mo, d, h, mi, s, ms;
  rtl::DecodeDate(localTime, y, mo, d);
  rtl::DecodeTime(localTime, h, mi, s, ms);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  st.wMilliseconds = static_cast<WORD>(ms);
  FILETIME local;
  // Local to UTC as the file-date routines of the Windows runtime do it: with the
  // offset in force now, so a stored DOS date reads back as written.
  return ::SystemTimeToFileTime(&st, &local) && ::LocalFileTimeToFileTime(&local, &utc);
}

}  // namespace

bool DirectoryExists(const std::string& path) {
  const DWORD a = ::GetFileAttributesW(Wide(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return Fail(false);
  return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::string& path) {
  const DWORD a = ::GetFileAttributesW(Wide(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return Fail(false);
  return (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CreateDir(const std::string& path) {
  if (!::CreateDirectoryW(Wide(path).c_str(), nullptr)) return Fail(false);
  return true;
}

// Trace for "C:\a\b" when neither folder exists: the parent "C:\a" is forced first, whose parent
// is the root "C:\" (the backslash is kept when sep is 2), which exists; then "C:\a" and "C:\a\b"
// are created in that order.
bool ForceDirectories(const std::string& path) {
  const std::string p = WithoutTrailingSeparators(path);
  if (p.empty()) return false;
  if (DirectoryExists(p)) return true;
  const size_t sep = p.find_last_of("\\/");
  // A drive root or a share that is not there cannot be created.
  if (sep != std::string::npos && sep > 0) {
    const std::string parent = p.substr(0, sep + (sep == 2 && p[1] == ':' ? 1 : 0));
    // The comparison ends the recursion at a missing root: for "C:\", sep is 2 and the parent is
    // "C:\" itself, so only the CreateDirectoryW below is tried, and it fails.
    if (parent != p && !ForceDirectories(parent)) return false;
  }
  if (!::CreateDirectoryW(Wide(p).c_str(), nullptr)) {
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return Fail(false);
    // Made meanwhile by someone else is fine; a file in the way is not.
    if (!DirectoryExists(p)) {
      // The name is taken but is no folder, so the OS error is set to ERROR_DIRECTORY for the
      // caller.
      SetLastOSError(ERROR_DIRECTORY);
      return false;
    }
  }
  return true;
}

bool RemoveDir(const std::string& path) {
  if (!::RemoveDirectoryW(Wide(path).c_str())) return Fail(false);
  return true;
}

bool DeleteFile(const std::string& path) {
  if (!::DeleteFileW(Wide(path).c_str())) return Fail(false);
  return true;
}

// MOVEFILE_COPY_ALLOWED lets the move cross volumes by copying the file and deleting the source.
bool RenameFile(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes the call fail.
  if (!::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_COPY_ALLOWED)) return Fail(false);
  return true;
}

// MOVEFILE_WRITE_THROUGH makes the call return only once the move has reached the disk.
bool ReplaceFile(const std::string& from, const std::string& to) {
  // A link at the target is replaced itself: MoveFileEx acts on the name, never on what
  // a reparse point leads to.
  if (!::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return Fail(false);
  return true;
}

bool MakeSymbolicLink(const std::string& path, const std::string& target, bool targetIsFolder) {
  std::string text = target;
  // The target text is stored in the link as given, so forward slashes are turned into backslashes
  // first.
  std::replace(text.begin(), text.end(), '/', '\\');
  // Without the privilege, developer mode lets an ordinary user make links with this flag;
  // older systems refuse the flag itself, so the call is tried without it once.
  DWORD flags = targetIsFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (::CreateSymbolicLinkW(Wide(path).c_str(), Wide(text).c_str(), flags | 0x2 /* ALLOW_UNPRIVILEGED_CREATE */))
    return true;
  // Only ERROR_INVALID_PARAMETER triggers the retry without the flag; any other error from the
  // first call goes straight to Fail.
  if (::GetLastError() == ERROR_INVALID_PARAMETER &&
      ::CreateSymbolicLinkW(Wide(path).c_str(), Wide(text).c_str(), flags))
    return true;
  return Fail(false);
}

bool LinksUnavailable(int osError) {
  // Wine claims the link and makes none: moving it into place then finds no file.
  return osError == ERROR_PRIVILEGE_NOT_HELD || osError == ERROR_NOT_SUPPORTED || osError == ERROR_INVALID_FUNCTION ||
         osError == ERROR_CALL_NOT_IMPLEMENTED || osError == ERROR_FILE_NOT_FOUND;
}

// -1 for a missing path or a directory; otherwise the two 32-bit halves are joined, so high 1 and
// low 0 give 4294967296.
int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!Attributes(path, d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
  return (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

uint32_t FileGetAttr(const std::string& path) {
  const DWORD a = ::GetFileAttributesW(Wide(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return Fail(kInvalidAttributes);
  return a;
}

bool FileSetAttr(const std::string& path, uint32_t attributes) {
  if (!::SetFileAttributesW(Wide(path).c_str(), attributes)) return Fail(false);
  return true;
}

// Only the last-write time changes, as creation and access times are passed as null;
// FILE_FLAG_BACKUP_SEMANTICS lets the open succeed on a directory too, and FILE_WRITE_ATTRIBUTES
// is the only access SetFileTime needs.
bool FileSetDate(const std::string& path, rtl::TDateTime localTime) {
  FILETIME ft;
  if (!ToFileTime(localTime, ft)) return Fail(false);
  HANDLE h = ::CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(false);
  const BOOL ok = ::SetFileTime(h, nullptr, nullptr, &ft);
  if (!ok) Fail(false);
  ::CloseHandle(h);
  return ok != 0;
}

// Reads the last-write time and turns it into local time with the offset in force now, the reverse
// of ToFileTime.
bool FileGetDate(const std::string& path, rtl::TDateTime& localTime) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!Attributes(path, d)) return false;
  FILETIME local;
  SYSTEMTIME st;
  if (!::FileTimeToLocalFileTime(&d.ftLastWriteTime, &local) || !::FileTimeToSystemTime(&local, &st)) return Fail(false);
  localTime = rtl::EncodeDate(st.wYear, st.wMonth, st.wDay) +
              rtl::EncodeTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  return true;
}

// Returns the bytes free to the calling user, which a disk quota can make smaller than the
// volume's free space; -1 on failure.
int64_t DiskFree(const std::string& path) {
  ULARGE_INTEGER avail;
  if (!::GetDiskFreeSpaceExW(Wide(path).c_str(), &avail, nullptr, nullptr)) return Fail<int64_t>(-1);
  return static_cast<int64_t>(avail.QuadPart);
}

namespace {
// The override lives in a function-local static, empty until SetDriveTypeQuery stores one.
TDriveTypeQuery& DriveTypeQuery() {
  static TDriveTypeQuery query;
  return query;
}
}  // namespace

void SetDriveTypeQuery(TDriveTypeQuery query) { DriveTypeQuery() = std::move(query); }

TDriveType GetDriveType(const std::string& root) {
  // An installed query replaces the system call entirely. An empty root passes null, which
  // GetDriveTypeW takes as the root of the current directory; its DRIVE_* result is cast straight
  // to TDriveType.
  if (const TDriveTypeQuery& query = DriveTypeQuery()) return query(root);
  const std::wstring w = Wide(root);
  return static_cast<TDriveType>(::GetDriveTypeW(root.empty() ? nullptr : w.c_str()));
}

std::string GetTempPath() {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
  // GetTempPathW returns the size it needs when the buffer is too small, so any n above MAX_PATH
  // is a failure too.
  if (n == 0 || n > MAX_PATH) return Fail(std::string());
  return rtl::IncludeTrailingBackslash(Narrow(buf, n));
}

std::string GetTempFileName(const std::string& dir, const std::string& prefix) {
  wchar_t buf[MAX_PATH];
  // Only the first three prefix characters are used, and a unique number of 0 makes Windows pick
  // the name and create the empty file.
  if (!::GetTempFileNameW(Wide(dir).c_str(), Wide(prefix.substr(0, 3)).c_str(), 0, buf)) return Fail(std::string());
  return Narrow(buf, wcslen(buf));
}

std::string ExeFolder() {
  // A path is at most 32767 characters long: the buffer grows up to that, never on and on.
  constexpr size_t kLongestPath = 32768;
  // GetModuleFileNameW returns the buffer size when it truncates, so n < size means the whole name
  // fit. The buffer grows 260, 520, 1040 ... 16640, then is capped at 32768, after which a still
  // truncated name fails.
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Fail(std::string());
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    if (buf.size() >= kLongestPath) return Fail(std::string());
    buf.resize(std::min(buf.size() * 2, kLongestPath));
  }
  // Cuts at the last backslash: "C:\app\x.exe" gives "C:\app\".
  return rtl::IncludeTrailingBackslash(Narrow(buf.substr(0, buf.find_last_of(L'\\'))));
}

std::string CurrentFolder() {
  // The first call returns the size needed including the null; the second returns the characters
  // copied without it, so m >= n means the folder changed to a longer one between the calls.
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return Fail(std::string());
  std::wstring buf(n, L'\0');
  const DWORD m = ::GetCurrentDirectoryW(n, buf.data());
  if (m == 0 || m >= n) return Fail(std::string());
  buf.resize(m);
  return rtl::IncludeTrailingBackslash(Narrow(buf));
}

std::string GetSpecialFolder(int csidl) {
  // Zeroed and two longer than MAX_PATH so wcsnlen always finds a terminator within bounds;
  // failure returns an empty string without Fail.
  wchar_t buf[MAX_PATH + 2] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, 0, buf))) return "";
  const std::string path = Narrow(buf, wcsnlen(buf, MAX_PATH + 1));
  return path.empty() ? "" : rtl::IncludeTrailingBackslash(path);
}

bool ListDirectory(const std::string& path, std::vector<TDirEntry>& entries) {
  // Cleared first, so a failed listing leaves entries empty.
  entries.clear();
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileW(Wide(rtl::IncludeTrailingBackslash(path) + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return Fail(false);
  do {
    const std::string name = Narrow(fd.cFileName, wcslen(fd.cFileName));
    if (name == "." || name == "..") continue;
    TDirEntry e;
    e.Name = name;
    e.IsDirectory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.Size = e.IsDirectory ? 0 : static_cast<int64_t>((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
    entries.push_back(std::move(e));
  } while (::FindNextFileW(h, &fd));
  ::FindClose(h);
  // Names are ordered by byte value, so the order is case-sensitive: "B" sorts before "a".
  std::sort(entries.begin(), entries.end(), [](const TDirEntry& a, const TDirEntry& b) { return a.Name < b.Name; });
  return true;
}

}  // namespace qelvo::platform
