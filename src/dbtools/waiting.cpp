#include "dbtools/waiting.h"

namespace dbtools {
namespace {

thread_local Waiting* current = nullptr;
thread_local bool inside = false;

}  // namespace

Waiting* CurrentWaiting() { return current; }

bool WhileWaiting() {
  Waiting* waiting = current;
  if (!waiting) return false;
  // What runs in there (a window's painting, a timer's bounded reads) waits plainly.
  current = nullptr;
  inside = true;
  struct Restore {
    Waiting* waiting;
    ~Restore() {
      current = waiting;
      inside = false;
    }
  } restore{waiting};
  return waiting->WhileWaiting();
}

bool InsideWait() { return inside; }

ScopedWaiting::ScopedWaiting(Waiting& waiting) : previous_(current) { current = &waiting; }

ScopedWaiting::~ScopedWaiting() { current = previous_; }

}  // namespace dbtools
