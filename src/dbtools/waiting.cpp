#include "dbtools/waiting.h"

namespace dbtools {
namespace {

thread_local Waiting* current = nullptr;

}  // namespace

Waiting* CurrentWaiting() { return current; }

bool WhileWaiting() {
  Waiting* waiting = current;
  if (!waiting) return false;
  // What runs in there (a window's painting, a timer's bounded reads) waits plainly.
  current = nullptr;
  struct Restore {
    Waiting* waiting;
    ~Restore() { current = waiting; }
  } restore{waiting};
  return waiting->WhileWaiting();
}

ScopedWaiting::ScopedWaiting(Waiting& waiting) : previous_(current) { current = &waiting; }

ScopedWaiting::~ScopedWaiting() { current = previous_; }

}  // namespace dbtools
