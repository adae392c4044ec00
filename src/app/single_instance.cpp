#include "app/single_instance.h"

#include <exception>

#include "app/floater_names.h"

namespace app {
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

dbtools::WindowId FindRunningFloater(dbtools::Desktop& desktop,
                                     dbtools::WindowId applicationWindow) {
  for (const dbtools::WindowId window : desktop.TopLevelWindows()) {
    if (window == applicationWindow) continue;
    const auto className = desktop.ClassName(window, kClassNameBufferChars);
    if (className && EqualsIgnoringCase(*className, kMainWindowClass)) return window;
  }
  return 0;
}

bool ForwardToRunningInstance(dbtools::Desktop& desktop, const PatientMessages& messages,
                              const std::string& firstArgument) {
  dbtools::WindowId running = 0;
  try {
    const dbtools::WindowId application =
        desktop.FindTopLevel(std::string(kApplicationClass), std::string(kApplicationTitle));
    if (application == 0) return false;
    running = FindRunningFloater(desktop, application);
  } catch (const std::exception&) {
    return false;  // a search that fails finds no floater; this one then starts normally
  }
  if (running == 0) return false;
  // A text that gets no atom (over 255 characters) is not sent, but this process still ends:
  // starting a second floater would not show the text either.
  DeliverPatientMessage(desktop, running, messages.setActivePersonnr, 0, 0, firstArgument);
  return true;
}

}  // namespace app
