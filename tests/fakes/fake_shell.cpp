#include "fakes/fake_shell.h"

namespace fakes {

// A recognisable short form, so tests can tell that the short path was asked for.
std::string FakeShell::ShortPath(const std::string& path) { return "SHORT:" + path; }

}  // namespace fakes
