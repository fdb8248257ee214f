#pragma once
// The one way an item's file reaches its place, for every archive format: the data is
// written under a temporary name in the target's folder and moved over the target only
// after the writer returned, that is after the format's checks passed (CRC-32 or the
// format's own check, and the declared size). Whatever fails on the way, a mismatch
// included, deletes the temporary file: the older copy of the target stays as it was and
// no partial file is left under any name.
#include <functional>
#include <string>

#include "rtl/stream.h"

namespace qelvo::archive {

// Writes target through write, which fills the stream it is given and raises when the
// item fails. A read-only file in the target's place stops the item before anything is
// written (EFCreateError); a write the file system refuses (a full disk) raises
// EInOutError with the path and the system's reason.
void WriteVerifiedFile(const std::string& target, const std::function<void(rtl::TStream& file)>& write);

}  // namespace qelvo::archive
