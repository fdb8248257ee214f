#pragma once
// How many processors this process may run on.

namespace qelvo::platform {

// The processors available to the process (its affinity where the system has one); at
// least 1.
int ProcessorCount();

}  // namespace qelvo::platform
