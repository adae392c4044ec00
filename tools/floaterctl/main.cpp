// floaterctl: the arguments arrive as UTF-8 and the output leaves as UTF-8, or as wide characters
// when it goes to a console (which would show UTF-8 bytes in its own code page).
#include <iostream>
#include <sstream>

#include "floaterctl/commands.h"

#ifdef _WIN32
#include "dbtools/environment.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/files_win32.h"
#include "dbtools/win32/registry_win32.h"
#include "dbtools/win32/wide.h"

namespace {

void Write(DWORD stdHandle, const std::string& utf8) {
  const HANDLE handle = ::GetStdHandle(stdHandle);
  if (utf8.empty() || handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    const std::wstring text = win32::Wide(utf8);
    for (size_t done = 0; done < text.size();) {
      DWORD written = 0;
      if (!::WriteConsoleW(handle, text.data() + done, static_cast<DWORD>(text.size() - done),
                           &written, nullptr) || written == 0) {
        return;
      }
      done += written;
    }
  } else {
    for (size_t done = 0; done < utf8.size();) {
      DWORD written = 0;
      if (!::WriteFile(handle, utf8.data() + done, static_cast<DWORD>(utf8.size() - done), &written,
                       nullptr) || written == 0) {
        return;
      }
      done += written;
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  floaterctl::Args args;
  for (int i = 1; i < argc; ++i) args.push_back(win32::Narrow(argv[i]));
  std::ostringstream out;
  std::ostringstream err;
  win32::Win32Registry registry;
  win32::Win32Files files;
  dbtools::SettingsStore settings(registry, [&files] { return dbtools::GetProgramFolder(files); });
  const int code = floaterctl::RunFloaterCtl(args, out, err, &settings);
  Write(STD_OUTPUT_HANDLE, out.str());
  Write(STD_ERROR_HANDLE, err.str());
  return code;
}

#else

int main(int argc, char** argv) {
  return floaterctl::RunFloaterCtl(floaterctl::Args(argv + 1, argv + argc), std::cout, std::cerr);
}

#endif
