// What the lookup of one patient costs (the patient row, the lock state and the five counts) in
// a journal database of 100 000 patients, against the same statements run bare through the same
// ODBC driver: prepared by nobody, parameters bound, every row fetched as text.
//   lookup_bench.exe LABEL CONNECTION_STRING
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/journal_link.h"
#include "app/lookup.h"
#include "app/patient_messages.h"
#include "bench_util.h"
#include "dbtools/database.h"
#include "dbtools/nx_ado_query.h"
#include "dbtools/settings_store.h"
#include "dbtools/win32/wide.h"
#include "fakes/fake_components.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_timers.h"

namespace {

// Handed as the folder to the settings store, the form's ports and the journal link alike, so that
// all three agree.
constexpr char kFolder[] = "C:\\Tovald\\";
// The ratio ours/anchor the row is judged against: a 12 ms lookup against a 10 ms bare run is
// 1.20x, just at the goal.
constexpr char kGoal[] = "<= 1.2x";
// Timed turns of each side after two untimed ones. The median of 25 sorted samples is taken at
// rank 12, counting from 0, which is the 13th.
constexpr int kRounds = 25;

// ODBC called directly, as the anchor.
class BareOdbc {
 public:
  // Asks for ODBC 3 behaviour before the connection is allocated, since the version must be set on
  // the environment first. Only a failed connect throws.
  explicit BareOdbc(const std::string& connectionString) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    std::wstring text = win32::Wide(connectionString);
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // With SQL_DRIVER_NOPROMPT, a connection string that lacks something fails here rather than
    // opening a dialog. The completed string written to `out` is not used.
    if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc_, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()),
                                         SQL_NTS, out, 1024, &outLength, SQL_DRIVER_NOPROMPT)))
      throw std::runtime_error("the bare connection failed");
  }
  ~BareOdbc() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  // A parameter is an integer or a text.
  struct Param {
    bool isText = false;
    SQLINTEGER integer = 0;
    std::wstring text;
  };

  // Runs the statement and reads every column of every row; the rows as text.
  std::vector<std::vector<std::wstring>> Query(const std::string& sql, std::vector<Param> params) {
    // One statement handle per call. It is freed before returning and also before the throw when
    // execution fails.
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    // `params` is a by-value copy held in this frame and is not resized after binding. The text
    // buffers, integers and indicators bound below therefore stay at their addresses until
    // SQLExecDirectW reads them.
    std::vector<SQLLEN> indicators(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      Param& p = params[i];
      const auto number = static_cast<SQLUSMALLINT>(i + 1);
      if (p.isText) {
        // A length in bytes, not characters: with Windows' 2-byte wchar_t, "abc" gives 6.
        indicators[i] = static_cast<SQLLEN>(p.text.size() * sizeof(wchar_t));
        SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                         p.text.size() + 1, 0, p.text.data(), 0, &indicators[i]);
      } else {
        // For a fixed-size type, the driver only heeds SQL_NULL_DATA here, and 0 keeps the value
        // from reading as null.
        indicators[i] = 0;
        SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                         &p.integer, 0, &indicators[i]);
      }
    }
    std::wstring text = win32::Wide(sql);
    if (!SQL_SUCCEEDED(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS))) {
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      throw std::runtime_error("a bare statement failed: " + sql);
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    std::vector<std::vector<std::wstring>> rows;
    // Rows are read until SQLFetch stops succeeding. SQL_NO_DATA ends the loop, and so would an
    // error, without a throw.
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      std::vector<std::wstring>& row = rows.emplace_back();
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        wchar_t value[256];
        SQLLEN length = 0;
        SQLGetData(stmt, c, SQL_C_WCHAR, value, sizeof value, &length);
        // SQL_NULL_DATA is negative, so a NULL column becomes an empty text, as does an empty
        // value. Otherwise bytes become characters: a length of 4 gives 2.
        row.emplace_back(length > 0 ? std::wstring(value, length / sizeof(wchar_t)) : L"");
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rows;
  }

 private:
  // Both handles are owned and freed in the destructor, the connection before the environment it
  // was allocated from.
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// The lookup as the program builds it, on a real connection; the window is in memory.
struct Rig {
  fakes::FakeComponents components;
  fakes::FakeTimers timers;
  fakes::FakeRegistry registry;
  // Members are built in declaration order, so `registry` exists before the store that refers to
  // it.
  dbtools::SettingsStore settings{registry, [] { return std::string(kFolder); }};
  fakes::FakeDesktop desktop;
  fakes::FakeShell shell;
  fakes::FakeMessages messages;
  dbtools::Connection database1{"Database1", "TOrvenaFloaterFrm"};
  // Destroyed in reverse order: `lookup` first, then `link`, then `form`, each before what it
  // refers to.
  std::unique_ptr<app::TOrvenaFloaterFrm> form;
  std::unique_ptr<app::JournalLink> link;
  std::unique_ptr<app::PatientLookup> lookup;

  // Connects before anything is built on the connection.
  explicit Rig(const std::string& connectionString) {
    database1.ConnectionString = connectionString;
    database1.Connect();
    app::FloaterPorts ports{components, timers, settings, desktop, shell, messages,
                            [] { return std::string(kFolder); }};
    form = std::make_unique<app::TOrvenaFloaterFrm>(ports, app::RegisterPatientMessages(desktop),
                                                    std::vector<std::string>{});
    link = std::make_unique<app::JournalLink>(
        desktop, shell, [] { return std::string(kFolder); },
        [this] { return form->LookupPersonnr; });
    lookup = std::make_unique<app::PatientLookup>(
        app::LookupPorts{*form, components, messages, database1, *link});
  }
};

// The lookup's statements as they reach the driver, and how to bind each one's parameters.
struct BareStatement {
  // Its names are walked in order, one bound parameter each, so they must follow the placeholders
  // of its text.
  dbtools::ParsedSql parsed;
};

std::vector<BareStatement> LookupStatements(app::PatientLookup& lookup) {
  std::vector<BareStatement> statements;
  // The patient query must come first, because BareLookup takes the patient number from statement
  // 0's row.
  for (dbtools::TNxAdoQuery* query :
       {&lookup.QGETPATNR, &lookup.QCHECKLOCKEDPATIENT, &lookup.QANTALDAGANTS,
        &lookup.QANTALREMISSER, &lookup.QANTALKDAGANTS, &lookup.QANTALBILDER, &lookup.QANTALREG})
    statements.push_back({dbtools::ParseSqlParameters(query->SQL.Text())});
  return statements;
}

// The statements in the lookup's order: the patient first, then with its number the rest.
void BareLookup(BareOdbc& odbc, const std::vector<BareStatement>& statements,
                const std::string& personnr) {
  // Stays 0 until statement 0 has run, and that statement binds no patientnr.
  SQLINTEGER patientnr = 0;
  for (std::size_t s = 0; s < statements.size(); ++s) {
    std::vector<BareOdbc::Param> params;
    for (const std::string& name : statements[s].parsed.names) {
      BareOdbc::Param p;
      if (name == "personnr") {
        p.isText = true;
        // Bound as a pattern: 19121212-1212 becomes %19121212-1212%.
        p.text = win32::Wide("%" + personnr + "%");
      } else if (name == "patientnr") {
        p.integer = patientnr;
      }  // kliniknr: the floater works as clinic 0
      params.push_back(std::move(p));
    }
    const auto rows = odbc.Query(statements[s].parsed.text, std::move(params));
    if (s == 0) {
      // The throw reaches wmain's catch and turns the whole row into a missing one.
      if (rows.size() != 1) throw std::runtime_error("the bare lookup did not find one patient");
      patientnr = _wtoi(rows[0][3].c_str());  // PERSONNR, F_RNAMN, EFTERNAMN, PATIENTNR
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Binary mode writes each "\n" of the table lines as a bare line feed, without the CR that text
  // mode adds.
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 3) {
    std::fprintf(stderr, "usage: lookup_bench LABEL CONNECTION_STRING\n");
    // Only a wrong command line returns nonzero. Every later failure still returns 0, with a
    // missing row.
    return 2;
  }
  const std::string label = win32::Narrow(argv[1]);
  const std::string what = "patient lookup, 5 counts, 100 000 patients, " + label;
  try {
    Rig rig(win32::Narrow(argv[2]));
    BareOdbc odbc(win32::Narrow(argv[2]));
    // The patient with the most day notes, so that every count has rows to count.
    const auto busiest = odbc.Query(
        "SELECT PATIENTNR FROM PATDAGANT GROUP BY PATIENTNR ORDER BY COUNT(*) DESC, PATIENTNR", {});
    if (busiest.empty()) throw std::runtime_error("the journal database has no day notes");
    BareOdbc::Param patient;
    patient.integer = _wtoi(busiest[0][0].c_str());
    const auto found = odbc.Query("SELECT PERSONNR FROM KUNDER WHERE PATIENTNR = ?", {patient});
    if (found.empty()) throw std::runtime_error("the busiest patient is not in KUNDER");
    const std::string personnr = win32::Narrow(found[0][0]);
    const auto patients = odbc.Query("SELECT COUNT(*) FROM KUNDER", {});
    bench::Detail(label + ": " + win32::Narrow(patients[0][0]) + " patients; looking up " +
                  personnr);

    // The SQL is taken from the rig's own queries, so both sides send the driver the very same
    // statements.
    const std::vector<BareStatement> statements = LookupStatements(*rig.lookup);
    // Each round times the anchor first, then ours, after two untimed turns of each.
    const bench::Pair pair = bench::Alternate(
        2, kRounds, [&] { rig.lookup->LookupPatient(personnr, false); },
        [&] { BareLookup(odbc, statements, personnr); });
    // A lookup that failed would be fast for the wrong reason.
    if (!rig.messages.infos.empty())
      throw std::runtime_error("the lookup failed: " + rig.messages.infos.front());
    // A caption of "0" on the first count means the counts were not filled in.
    if (rig.components.Caption("Panel2") == "0")
      throw std::runtime_error("the lookup did not show the patient's counts");
    bench::Detail(label + ": shown " + rig.components.Caption("Label2") + ", counts " +
                  rig.components.Caption("Panel2") + "/" + rig.components.Caption("Panel3") +
                  "/" + rig.components.Caption("Panel4") + "/" + rig.components.Caption("Panel12") +
                  "/" + rig.components.Caption("Panel1"));
    bench::Detail(label + ": lookup " + bench::Summary(pair.ours) + "; bare " +
                  bench::Summary(pair.anchor));
    // Medians, not means, so a round slowed by the machine's other load does not move the figure.
    const double ours = bench::Median(pair.ours);
    const double anchor = bench::Median(pair.anchor);
    bench::Row(what, bench::Format("%.1f ms", ours), bench::Format("%.1f ms", anchor),
               ours / anchor, kGoal);
  } catch (const std::exception& error) {
    // The reason goes to stderr for the log and, prefixed "failed: ", into the table in the
    // ratio's place.
    std::fprintf(stderr, "lookup_bench: %s\n", error.what());
    bench::MissingRow(what, std::string("failed: ") + error.what(), kGoal);
  }
  return 0;
}
