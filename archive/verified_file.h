#pragma once
// The one way an item's file reaches its place, for every archive format: the data is
// written under a temporary name in the target's folder and moved over the target only
// after the writer returned, that is after the format's checks passed (CRC-32 or the
// format's own check, and the declared size). Whatever fails on the way, a mismatch
// included, deletes the temporary file: the older copy of the target stays as it was and
// no partial file is left under any name.
//
// The two halves can also run apart: an item decoded ahead of its turn on another thread
// (unzip/item_pool.h) is written and checked into a TArcVerifiedTemp, and moved into
// place by its owner's thread when the item's turn comes.
#include <functional>
#include <string>

#include "rtl/stream.h"

namespace qelvo::archive {

// Writes target through write, which fills the stream it is given and raises when the
// item fails. A read-only file in the target's place stops the item before anything is
// written (EFCreateError); a write the file system refuses (a full disk) raises
// EInOutError with the path and the system's reason.
void WriteVerifiedFile(const std::string& target, const std::function<void(rtl::TStream& file)>& write);

// A checked temporary file waiting for its move into place; deleted unless moved.
class TArcVerifiedTemp {
 public:
  TArcVerifiedTemp() = default;
  ~TArcVerifiedTemp() { Discard(); }
  TArcVerifiedTemp(TArcVerifiedTemp&& other) noexcept : FPath(std::move(other.FPath)) { other.FPath.clear(); }
  TArcVerifiedTemp& operator=(TArcVerifiedTemp&& other) noexcept;
  TArcVerifiedTemp(const TArcVerifiedTemp&) = delete;
  TArcVerifiedTemp& operator=(const TArcVerifiedTemp&) = delete;

  bool Empty() const { return FPath.empty(); }
  const std::string& Path() const { return FPath; }
  void Discard() noexcept;

 private:
  friend TArcVerifiedTemp WriteVerifiedTemp(const std::string&, const std::string&,
                                            const std::function<void(rtl::TStream&)>&);
  friend void MoveVerifiedTemp(TArcVerifiedTemp&, const std::string&);
  std::string FPath;
};

// The first half: a temporary file in folder, filled and checked by write; the failures
// name target, where the file is meant to go.
TArcVerifiedTemp WriteVerifiedTemp(const std::string& folder, const std::string& target,
                                   const std::function<void(rtl::TStream& file)>& write);
// What stops an item before it is written: a read-only file in target's place
// (EFCreateError).
void EnsureReplaceable(const std::string& target);
// The second half: temp replaces target (EFCreateError when it cannot). A temporary file
// on another volume than target is copied over first.
void MoveVerifiedTemp(TArcVerifiedTemp& temp, const std::string& target);

}  // namespace qelvo::archive
