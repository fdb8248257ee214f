/*
 * Counts the processors in the process's affinity mask, falling back to the system's processor
 * count, and never returns less than 1.
 */
#include "platform/processors.h"

#include "platform/win32/windows_api.h"

namespace qelvo::platform {

int ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    int n = 0;
    // Each step clears the lowest set bit: 0b1011 takes three steps.
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace qelvo::platform
