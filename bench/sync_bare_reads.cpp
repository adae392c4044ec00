// The anchor of the batch-update benchmark: the two reads that the batch makes for every patient
// (the dental person and the journal row), run bare through the same ODBC driver, in the same
// order, with nothing else around them.
//
//   sync_bare_reads JOURNAL_ODBC DENTAL_ODBC
//
// Prints "patients N" when done.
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: sync_bare_reads JOURNAL_ODBC DENTAL_ODBC\n");
    return 2;
  }
  try {
    dbtools::Connection journal, dental;
    journal.ConnectionString = argv[1];
    dental.ConnectionString = argv[2];
    journal.Connect();
    dental.Connect();

    // The statements exactly as the batch has them.
    fakes::FakeComponents components;
    fakes::FakeTimers timers;
    fakes::FakeRegistry registry;
    auto folder = [] { return std::string("C:\\Tovald\\"); };
    dbtools::SettingsStore settings(registry, folder);
    fakes::FakeDesktop desktop;
    fakes::FakeShell shell;
    fakes::FakeMessages messages;
    fakes::FakeDisk disk;
    app::TOrvenaFloaterFrm form(
        app::FloaterPorts{components, timers, settings, desktop, shell, messages, folder},
        app::RegisterPatientMessages(desktop), {});
    app::JournalLink link(desktop, shell, folder, [] { return std::string(); });
    app::PatientLookup lookup(app::LookupPorts{form, components, messages, journal, link});
    app::PatientSync sync(app::SyncPorts{form, components, messages, journal, journal, dental,
                                         lookup, link, disk, disk, shell});
    const std::string person = dbtools::ParseSqlParameters(sync.Q9PersonData.SQL.Text()).text;
    const std::string row = dbtools::ParseSqlParameters(sync.QKUNDER.SQL.Text()).text;
    const std::string numbers = dbtools::ParseSqlParameters(sync.QPERSONNR.SQL.Text()).text;

    int patients = 0;
    for (const auto& number : journal.Execute(numbers).rows) {
      const std::vector<dbtools::StatementParameter> parameter = {
          {number[0], dbtools::FieldType::String}};
      dental.Execute(person, parameter);
      journal.Execute(row, parameter);
      ++patients;
    }
    std::printf("patients %d\n", patients);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
