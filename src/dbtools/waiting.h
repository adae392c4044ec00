#pragma once
// How a thread spends a wait for work that another thread, a server or another program does.
// The user-interface thread installs a Waiting that keeps its window painted and answering the
// messages sent to it, and that says when the work waited for is no longer wanted (the patient
// it was for has left the dental system's screen). Other threads wait plainly.
#include <chrono>
#include <stdexcept>

namespace dbtools {

// The longest a wait goes without calling WhileWaiting: well inside the quarter of a second
// within which the window answers a message sent to it.
inline constexpr std::chrono::milliseconds kWaitSlice{25};

class Waiting {
 public:
  virtual ~Waiting() = default;
  // Called at least every kWaitSlice while the thread waits. True: give the work up (a waiter
  // that can, cancels it and raises WorkAbandoned; one that cannot goes on waiting).
  virtual bool WhileWaiting() = 0;
};

// Raised by a waiter whose work was given up because WhileWaiting asked for it: nothing went
// wrong, and nothing is to be told; the work's results are not wanted.
class WorkAbandoned : public std::runtime_error {
 public:
  WorkAbandoned() : std::runtime_error("Arbetet avbröts: det behövdes inte längre") {}
};

// The calling thread's Waiting; nullptr when it waits plainly. A Waiting whose WhileWaiting is
// running is not returned: a wait inside it (a nested wait) is a plain one.
Waiting* CurrentWaiting();

// Calls the thread's Waiting, if any; what it says.
bool WhileWaiting();

// True while the thread's Waiting runs (from inside a wait): work that must not run inside
// other work (reconnecting the connections a call is waiting on) waits for its next turn.
bool InsideWait();

// Installs a Waiting for the calling thread for as long as it lives.
class ScopedWaiting {
 public:
  explicit ScopedWaiting(Waiting& waiting);
  ~ScopedWaiting();
  ScopedWaiting(const ScopedWaiting&) = delete;
  ScopedWaiting& operator=(const ScopedWaiting&) = delete;

 private:
  Waiting* previous_;
};

}  // namespace dbtools
