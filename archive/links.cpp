#include "archive/links.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "archive/errors.h"
#include "archive/paths.h"
#include "archive/verified_file.h"
#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/path_walk.h"
#include "rtl/exceptions.h"
#include "rtl/file_path.h"

namespace qelvo::archive {

namespace {

[[noreturn]] void RaiseUnsafe(const std::string& target, const char* why) {
  throw EArcUnsafeLink("the link's target \"" + target + "\" " + why);
}

std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  while (true) {
    const size_t sep = path.find('\\');
    const std::string_view part = path.substr(0, sep);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (sep == std::string_view::npos) return parts;
    path.remove_prefix(sep + 1);
  }
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& p : parts) joined += (joined.empty() ? "" : "\\") + p;
  return joined;
}

}  // namespace

std::string ConfinedLinkTarget(const std::string& base, const std::string& linkRelative, const std::string& target) {
  std::string t = target;
  ToBackslashes(t);
  if (t.empty()) RaiseUnsafe(target, "is empty");
  if (t[0] == '\\' || (t.size() > 1 && t[1] == ':')) RaiseUnsafe(target, "is absolute");
  // What no file system takes for a path (control bytes, a name over 255 bytes, a path
  // over 4095) is no link target: damaged data, not a link to make.
  if (t.size() > 4095 || std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    RaiseUnsafe(target, "is not a usable path");
  std::vector<std::string> at = Components(linkRelative);
  if (!at.empty()) at.pop_back();  // the link's own name
  const std::vector<std::string> steps = Components(t);
  for (const std::string& step : steps)
    if (step.size() > 255) RaiseUnsafe(target, "is not a usable path");
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] == "..") {
      if (at.empty()) RaiseUnsafe(target, "leaves the base folder");
      at.pop_back();
      continue;
    }
    at.push_back(steps[i]);
    // A link on the way leads where the names do not say: its target is not checked here.
    if (i + 1 < steps.size() && platform::PathHasLinkBelow(base, Joined(at)))
      RaiseUnsafe(target, "passes through another link");
  }
  return Joined(at);
}

void WriteSymbolicLink(const std::string& base, const std::string& useName, const std::string& target,
                       const std::function<void(const std::string& resolved, rtl::TStream& file)>& writeCopy) {
  const std::string prefix = WithTrailingBackslash(base);
  // A name given by the caller outside base: its own folder is the limit.
  const std::string root = useName.compare(0, prefix.size(), prefix) == 0 ? base : FolderWithoutDelimiter(useName);
  const std::string relative = useName.substr(WithTrailingBackslash(root).size());
  const std::string resolved = ConfinedLinkTarget(root, relative, target);
  const std::string resolvedPath = resolved.empty() ? root : WithTrailingBackslash(root) + resolved;
  ClearPlaceForFile(useName);
  const std::string folder = rtl::ExtractFilePath(useName);
  // Made under a temporary name and moved into place, as every item is: a failure leaves
  // what was there.
  const std::string temporary = platform::GetTempFileName(folder.empty() ? "." : folder, "~ql");
  if (temporary.empty())
    throw rtl::EInOutError(
        "Cannot create the link \"" + useName + "\": " + platform::SysErrorMessage(platform::GetLastOSError()),
        platform::GetLastOSError());
  platform::DeleteFile(temporary);
  if (!platform::MakeSymbolicLink(temporary, target, platform::DirectoryExists(resolvedPath))) {
    const int code = platform::GetLastOSError();
    if (platform::LinksUnavailable(code) && writeCopy) {
      WriteVerifiedFile(useName, [&](rtl::TStream& file) { writeCopy(resolved, file); });
      return;
    }
    throw rtl::EInOutError("Cannot create the link \"" + useName + "\": " + platform::SysErrorMessage(code), code);
  }
  if (!platform::ReplaceFile(temporary, useName)) {
    const int code = platform::GetLastOSError();
    platform::DeleteFile(temporary);
    // A system that claims the link and makes none (Wine) shows it only here.
    if (platform::LinksUnavailable(code) && writeCopy) {
      WriteVerifiedFile(useName, [&](rtl::TStream& file) { writeCopy(resolved, file); });
      return;
    }
    throw rtl::EInOutError("Cannot create the link \"" + useName + "\": " + platform::SysErrorMessage(code), code);
  }
}

void ClearPlaceForFolder(const std::string& path) {
  if (!platform::DirectoryExists(path)) platform::DeleteFile(path);  // a failure shows when the folder is made
}

void ClearPlaceForFile(const std::string& path) {
  // Only an empty folder goes (never what a link leads to: removing a link as a folder
  // fails); otherwise the move into place fails and says why.
  if (platform::DirectoryExists(path)) platform::RemoveDir(path);
}

}  // namespace qelvo::archive
