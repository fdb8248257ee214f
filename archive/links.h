#pragma once
// Symbolic links of archive items (a tar symbolic link, a ZIP item whose Unix mode marks
// a link). A link is made only when its target, resolved from the link's own folder,
// stays inside the base folder and does not pass through a link already there; anything
// else is refused as an unsafe item. The no-follow walk of ResolveExtractPath still
// refuses every later write through a link, so a link made here never carries an item
// elsewhere. Where the platform can make no link (Windows without the privilege), a copy
// of the member the link names stands in, when the archive holds one.
#include <functional>
#include <string>

#include "rtl/stream.h"

namespace qelvo::archive {

// The target of a link at linkRelative (backslash-separated, below base) resolved from
// the link's folder, as a path below base ("" for base itself). Raises EArcUnsafeLink
// for an absolute target, one that climbs out of base, or one that passes through a
// link already inside base.
std::string ConfinedLinkTarget(const std::string& base, const std::string& linkRelative, const std::string& target);

// Makes useName (a path below base) a symbolic link to target, replacing a file or link
// in its place. When no link can be made here, writeCopy (when given) writes the file
// the link names instead, through the verified writer; it receives the target resolved
// below base. Without it that fails with the system's reason.
void WriteSymbolicLink(const std::string& base, const std::string& useName, const std::string& target,
                       const std::function<void(const std::string& resolved, rtl::TStream& file)>& writeCopy);

// An item that replaces what an earlier one left in its place, as tar does: a file or a
// link where a folder goes is removed; an empty folder where a file or link goes is
// removed (a folder with content stays and the item fails).
void ClearPlaceForFolder(const std::string& path);
void ClearPlaceForFile(const std::string& path);

}  // namespace qelvo::archive
