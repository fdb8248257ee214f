/*
 * Maps each outcome class to a lowercase word for reports, with "?" for a value outside the enum.
 */
#include "download/outcome.h"

namespace qelvo::download {

const char* OutcomeClassName(TOutcomeClass c) {
  switch (c) {
    case TOutcomeClass::Finished: return "finished";
    case TOutcomeClass::Transient: return "transient";
    case TOutcomeClass::Permanent: return "permanent";
    case TOutcomeClass::Local: return "local";
    case TOutcomeClass::Interrupted: return "interrupted";
  }
  return "?";
}

}  // namespace qelvo::download
