/*
 * Deadline arithmetic, the sliced wait loop, deadline-bounded host lookup and the time-out wording
 * that the transports share.
 */
#include "dicom/transport.h"

#include <algorithm>

#include "dbtools/waiting.h"

namespace dicom {

Millis Deadline::Left() const {
  return std::max(Millis(0), std::chrono::duration_cast<Millis>(end_ - Clock::now()));
}

bool WaitInSlices(const Deadline& deadline, const std::function<bool(Millis slice)>& ready) {
  for (;;) {
    // The slice shrinks to what is left, so after the deadline `ready` is asked once more with a
    // slice of 0 before the wait gives up.
    if (ready(std::min<Millis>(deadline.Left(), dbtools::kWaitSlice))) return true;
    if (deadline.Passed()) return false;
    // Checked only after a slice found nothing, so a ready result is never lost to a give-up.
    if (dbtools::WhileWaiting()) throw dbtools::WorkAbandoned();
  }
}

std::vector<std::string> ResolveWithin(const std::string& host, const Deadline& deadline,
                                       const dbtools::HostResolver& resolve) {
  try {
    return dbtools::LookupHost(host, deadline.Left(), resolve);
  } catch (const dbtools::HostLookupTimeout&) {
    throw DicomError(TimeoutText("Cannot resolve " + host + ": no answer", deadline.Total()));
  } catch (const dbtools::HostLookupError& error) {
    throw DicomError("Cannot resolve " + host + ": " + error.what());
  }
}

std::string TimeoutText(const std::string& what, Millis timeout) {
  const auto ms = timeout.count();
  // 10000 ms reads "10 s", and 2500 ms reads "2500 ms".
  const std::string amount = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                                            : std::to_string(ms) + " ms";
  return what + " within " + amount;
}

}  // namespace dicom
