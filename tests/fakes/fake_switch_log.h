/*
 * Turns each event into one line joined by '|', naming the kind through a table indexed by the
 * enum's integer value.
 */
#pragma once
// The switch log in memory: each event as "event|personnr|patientnr|cause".
#include <string>
#include <vector>

#include "app/switch_log.h"

namespace fakes {

class FakeSwitchLog : public app::SwitchLog {
 public:
  std::vector<std::string> lines;

  void Record(const app::SwitchEvent& e) override {
    // The table's order must follow the event kind enum, whose values run from 0 to 6.
    static const char* const kinds[] = {"looked up", "announced", "switched", "added",
                                        "updated",   "warning",   "closed"};
    lines.push_back(std::string(kinds[static_cast<int>(e.kind)]) + "|" + e.personnr + "|" +
                    std::to_string(e.patientnr) + "|" + e.cause);
  }
};

}  // namespace fakes
