// Creates journal patients from the dental records database through the floater's own
// synchronisation code, as one more workstation would: several of these run at once against the
// same databases to show that no two patients ever get the same number.
//
//   create_patients JOURNAL_ODBC DENTAL_ODBC FIRST COUNT
//
// Creates the patients 19500101-FIRST ... (four digits each) and prints "created N failed M";
// every failure's log line goes to standard error.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/floater_form.h"
#include "app/journal_link.h"
#include "app/lookup.h"
#include "app/sync.h"
#include "dbtools/database.h"
#include "dbtools/settings_store.h"
#include "fakes/fake_components.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_disk.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_timers.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: create_patients JOURNAL_ODBC DENTAL_ODBC FIRST COUNT\n");
    return 2;
  }
  try {
    const int first = std::stoi(argv[3]);
    const int count = std::stoi(argv[4]);
    dbtools::Connection database1{"Database1"}, lopnr{"lopnrDatabase"}, q9{"Q9Database"};
    database1.ConnectionString = lopnr.ConnectionString = argv[1];
    q9.ConnectionString = argv[2];
    for (dbtools::Connection* c : {&database1, &lopnr, &q9}) c->Connect();

    fakes::FakeComponents components;
    fakes::FakeTimers timers;
    fakes::FakeRegistry registry;
    dbtools::SettingsStore settings(registry, [] { return std::string("C:\\Tovald\\"); });
    fakes::FakeDesktop desktop;
    fakes::FakeShell shell;
    fakes::FakeMessages messages;
    fakes::FakeDisk disk;
    auto folder = [] { return std::string("C:\\Tovald\\"); };
    app::TOrvenaFloaterFrm form(
        app::FloaterPorts{components, timers, settings, desktop, shell, messages, folder},
        app::RegisterPatientMessages(desktop), {});
    app::JournalLink journal(desktop, shell, folder, [&form] { return form.LookupPersonnr; });
    app::PatientLookup lookup(app::LookupPorts{form, components, messages, database1, journal});
    app::PatientSync sync(app::SyncPorts{form, components, messages, database1, lopnr, q9, lookup,
                                         journal, disk, disk, shell});

    int created = 0, failed = 0;
    for (int i = first; i < first + count; ++i) {
      char pnr[16];
      std::snprintf(pnr, sizeof pnr, "19500101-%04d", i);
      if (sync.AddOrEditPersonFromQ9ToTovald32(pnr, true) > 0) {
        ++created;
      } else {
        ++failed;
      }
    }
    for (const std::string& line : components.Items(app::kLogList))
      std::fprintf(stderr, "%s\n", line.c_str());
    std::printf("created %d failed %d\n", created, failed);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
