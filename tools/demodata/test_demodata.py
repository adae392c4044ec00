"""Tests of the demo data generator and the schema fixtures (python3 -m unittest)."""

import datetime
import io
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest
from contextlib import redirect_stderr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demodata  # noqa: E402

SCHEMA_DIR = os.path.normpath(demodata.SCHEMA_DIR)

# Every table and column the floater and its toolkit name, by database.
REQUIRED = {
    "journal": {
        "KUNDER": ["PATIENTNR", "PERSONNR", "F_RNAMN", "EFTERNAMN", "FODELSEDAG", "KON", "ADRESS",
                   "ORT", "POSTNR", "BTEXT", "TEL1", "TEL1NOT", "TEL2", "TEL3", "MALSMAN2",
                   "TELMALSMAN2", "EMAIL", "PATLOCKED", "FOREIGN_ID"],
        "UNLOCKEDKLINIKER": ["PATIENTNR", "KLINIKNR", "SLUTDATUM"],
        "PATDAGANT": ["LOPNR", "PATIENTNR"],
        "KONSULTDAGANT": ["LOPNR", "PATIENTNR"],
        "PATREG": ["LOPNR", "PATIENTNR"],
        "PATBILDER": ["LOPNR", "PATIENTNR"],
        "REMISS": ["LOPNR", "PATIENTNR"],
        "TOOLS": ["LOPNR", "APPLICATIONPATH", "APPLICATIONNAME", "SYSTEMAPPLICATION", "FORMTYPE",
                  "PARAMETERS", "CHECKIFRUNNING"],
        "FIELDCOUNTERS": ["TABLENAME", "FIELDNAME", "COUNTER"],
        "NORLENTUSER": ["NXUSERNAME", "NXPASSWORD"],
        "DICOMSERVERS": ["SERVERNAMN", "LOPNR", "SORTIX", "FARG", "LOCALPORT", "AUTOCONNECT",
                         "REMOTEAE", "SERVERADDRESS", "SERVERPORT", "PATIENTIDTYPE",
                         "GETONLYTHUMBS", "IFMAXMOVE", "IFNOTHUMBGETIMAGE", "MAXMOVEITEMS",
                         "TAG_QUERYLEVEL", "GETOBJEKTAS", "TOMSTRING", "DETAILEDSORTING",
                         "MAXPIXELDATASIZERGB", "M_TRANSFERSYNTAX", "RGB_TRANSFERSYNTAX",
                         "M_LOSSYCOMPRESSION", "RGB_LOSSYCOMPRESSION", "MAXPIXELDATASIZERTG",
                         "INCLUDEINBILDGRUPPERING", "INCLUDEINMOVE", "DOSTORE",
                         "INCLUDEINBILDRAPPORT", "COLORSPACECONVERSION",
                         "COLORSPACECONVERSIONRGB"],
        "DICOMDIRS": ["SERVERNAMN", "LOPNR", "SORTIX", "FARG", "AUTOCONNECT", "DICOMDIR",
                      "SUBDIRSSTYLE", "PATIENTIDSUBDIRS", "GETONLYTHUMBS", "IFNOTHUMBGETIMAGE",
                      "INCLUDEINBILDGRUPPERING", "INCLUDEINMOVE", "INCLUDEINBILDRAPPORT",
                      "DOSTORE", "MAXPIXELDATASIZERGB", "MAXPIXELDATASIZERTG",
                      "M_TRANSFERSYNTAX", "RGB_TRANSFERSYNTAX", "M_LOSSYCOMPRESSION",
                      "RGB_LOSSYCOMPRESSION", "PATIENTIDTYPE", "COLORSPACECONVERSION",
                      "COLORSPACECONVERSIONRGB"],
        "DICOMSOPCLASSES": ["SOPCLASSUID"],
        "DICOMMODALITIES": ["MODALITY"],
    },
    "dental": {
        "vaesto": ["nimi", "htun", "osoite", "postino", "puh", "muupuh", "sivs", "email",
                   "mobile"],
        "posti": ["pnimi", "postinro"],
        "DENBasicPatientInformation": ["PersonId", "PaymentClass", "PatientCategory",
                                       "MainProvider", "HomeClinicId"],
        "DENClinicInformation": ["clinicId", "ClinicName"],
    },
}

# The dental records query of the synchronisation, as the floater sends it.
Q9_PERSON_DATA = "\n".join([
    "select vaesto.nimi, vaesto.htun, vaesto.osoite, vaesto.postino, vaesto.puh,",
    "vaesto.muupuh, vaesto.sivs, posti.pnimi, vaesto.email, vaesto.mobile,",
    "DBPI.PaymentClass, DBPI.PatientCategory,  DBPI.MainProvider,DBPI.HomeClinicId, "
    "DCI.ClinicName",
    "from vaesto ",
    "inner join DENBasicPatientInformation DBPI ON vaesto.htun = DBPI.PersonId ",
    "inner join DENClinicInformation DCI on (DCI.clinicId = DBPI.HomeClinicId)",
    "inner join posti ON (vaesto.postino = posti.postinro)",
    "AND vaesto.htun =?",
])


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def generate(patients=200, seed=7, engine="sqlite", schema=True, login=None, which="both",
             unchanged=False):
    """The generated SQL texts (journal, dental)."""
    with tempfile.TemporaryDirectory() as folder:
        journal = os.path.join(folder, "j.sql")
        dental = os.path.join(folder, "d.sql")
        argv = ["--patients", str(patients), "--seed", str(seed), "--engine", engine]
        if schema:
            argv.append("--schema")
        if which in ("both", "journal"):
            argv += ["--journal-sql", journal]
        if which in ("both", "dental"):
            argv += ["--dental-sql", dental]
        if login:
            argv += ["--login-user", login[0], "--login-password", login[1]]
        if unchanged:
            argv.append("--unchanged")
        demodata.main(argv)
        texts = []
        for path in (journal, dental):
            texts.append(read(path) if os.path.exists(path) else None)
        return texts


def load_sqlite(sql):
    connection = sqlite3.connect(":memory:")
    connection.executescript(sql)
    return connection


def sqlite_columns(connection):
    tables = [r[0] for r in connection.execute(
        "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")]
    return {t.lower(): {r[1].lower() for r in connection.execute("PRAGMA table_info(%s)" % t)}
            for t in tables}


def postgresql_columns(sql):
    """Table and column names of a PostgreSQL schema file, folded as the server folds them."""
    result = {}
    for table, body in re.findall(r"CREATE TABLE (\w+) \((.*?)\n\);", sql, re.S):
        columns = set()
        for line in body.split("\n"):
            line = line.strip()
            if line and not line.startswith(("PRIMARY KEY", "--")):
                columns.add(line.split()[0].lower())
        result[table.lower()] = columns
    return result


class PersonalIdentityNumbers(unittest.TestCase):
    def test_check_digit_and_dates(self):
        cases = [
            ("19121212-1212", True),
            ("19121212-1213", False),  # wrong check digit
            ("20000229-0000", None),   # leap day: valid date, check digit decides
            ("19990229-1234", False),  # no such day
            ("19991301-1234", False),
            ("191212121212", False),   # no hyphen
            ("1912121-21212", False),
            ("19121212-121A", False),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                if expected is None:
                    ten = text[2:8] + text[9:]
                    expected = demodata.luhn_check_digit(ten[:9]) == int(ten[9])
                self.assertEqual(demodata.is_valid_personnr(text), expected)
        self.assertTrue(demodata.is_valid_personnr(
            demodata.make_personnr(datetime.date(2000, 2, 29), 42, True)))

    def test_generated_numbers_are_valid_unique_and_match_sex_and_birth_date(self):
        journal_sql, dental_sql = generate(patients=300)
        journal = load_sqlite(journal_sql)
        dental = load_sqlite(dental_sql)
        rows = journal.execute("SELECT PERSONNR, KON, FODELSEDAG FROM KUNDER").fetchall()
        self.assertEqual(len(rows), 300)
        self.assertEqual(len({r[0] for r in rows}), 300)
        for number, sex, birth in rows:
            self.assertTrue(demodata.is_valid_personnr(number), number)
            self.assertEqual(sex, "M" if int(number[-2]) % 2 else "K", number)
            self.assertEqual(birth, "%s-%s-%s 00:00:00" % (number[:4], number[4:6], number[6:8]))
        for (number,) in dental.execute("SELECT htun FROM vaesto"):
            self.assertTrue(demodata.is_valid_personnr(number), number)


class Generation(unittest.TestCase):
    def test_same_seed_same_data_and_each_database_alone_is_the_same(self):
        first = generate(seed=3)
        self.assertEqual(first, generate(seed=3))
        self.assertNotEqual(first[0], generate(seed=4)[0])
        self.assertEqual(generate(seed=3, which="journal")[0], first[0])
        self.assertEqual(generate(seed=3, which="dental")[1], first[1])

    def test_patient_count_is_bounded(self):
        for count in (9, 100_001):
            with self.subTest(count=count), redirect_stderr(io.StringIO()):
                with self.assertRaises(SystemExit):
                    demodata.main(["--patients", str(count), "--journal-sql", os.devnull])
        with self.assertRaises(ValueError):
            demodata.Generator(5, 1)

    def test_sqlite_files_are_filled_directly(self):
        folder = tempfile.mkdtemp()
        try:
            journal = os.path.join(folder, "journal.db")
            dental = os.path.join(folder, "dental.db")
            demodata.main(["--patients", "50", "--seed", "3", "--sqlite-journal", journal,
                           "--sqlite-dental", dental])
            connection = sqlite3.connect(journal)
            self.assertEqual(connection.execute("PRAGMA journal_mode").fetchone()[0], "wal")
            from_file = connection.execute("SELECT * FROM KUNDER ORDER BY PATIENTNR").fetchall()
            connection.close()
            connection = sqlite3.connect(dental)
            dental_count = connection.execute("SELECT COUNT(*) FROM vaesto").fetchone()[0]
            connection.close()
            from_sql = load_sqlite(generate(patients=50, seed=3)[0]).execute(
                "SELECT * FROM KUNDER ORDER BY PATIENTNR").fetchall()
            # The same patients, whichever way they were written (the creation time aside).
            self.assertEqual([r[:-1] for r in from_file], [r[:-1] for r in from_sql])
            self.assertGreater(dental_count, 45)
        finally:
            shutil.rmtree(folder)


class LoadedIntoSqlite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        journal_sql, dental_sql = generate(patients=400, seed=11, login=("dXNlcg==", "cGFzcw=="))
        cls.journal = load_sqlite(journal_sql)
        cls.dental = load_sqlite(dental_sql)

    def test_the_floaters_journal_queries_find_the_patients(self):
        number, patientnr = self.journal.execute(
            "SELECT PERSONNR, PATIENTNR FROM KUNDER WHERE PATIENTNR = 17").fetchone()
        # The lookup searches with LIKE, so the ten-digit form finds the stored twelve digits.
        found = self.journal.execute(
            "SELECT PERSONNR, F_RNAMN, EFTERNAMN, PATIENTNR FROM KUNDER WHERE PERSONNR LIKE ?",
            ("%" + number[2:] + "%",)).fetchall()
        self.assertEqual([r[3] for r in found], [patientnr])
        totals = {}
        for table in ("PATDAGANT", "KONSULTDAGANT", "PATREG", "PATBILDER"):
            totals[table] = self.journal.execute(
                "SELECT COUNT(%s.LOPNR) FROM %s, KUNDER WHERE KUNDER.PATIENTNR = %s.PATIENTNR"
                % (table, table, table)).fetchone()[0]
            self.assertGreater(totals[table], 0, table)
        letters = self.journal.execute(
            "SELECT COUNT(REMISS.LOPNR) AS RESULT FROM PATREG, KUNDER, REMISS "
            "WHERE KUNDER.PATIENTNR = PATREG.PATIENTNR AND REMISS.PATIENTNR = PATREG.LOPNR"
        ).fetchone()[0]
        self.assertEqual(letters, self.journal.execute("SELECT COUNT(*) FROM REMISS").fetchone()[0])
        self.assertGreater(letters, 0)

    def test_value_rows_and_reference_tables(self):
        counters = dict(((t, f), c) for t, f, c in self.journal.execute(
            "SELECT TABLENAME, FIELDNAME, COUNTER FROM FIELDCOUNTERS"))
        self.assertEqual(counters[("Kunder", "patientnr")], 400)
        self.assertEqual(counters[("DATABASE", "VERSION")], 5)
        self.assertEqual(counters[("FLOATERSETTINGS", "DISALLOWFLOATERCHANGEPAT")], 0)
        self.assertEqual(counters[("PATREG", "LOPNR")],
                         self.journal.execute("SELECT MAX(LOPNR) FROM PATREG").fetchone()[0])
        # The counters' keys compare without regard to case, as on the clinic's server.
        self.assertEqual(self.journal.execute(
            "SELECT COUNTER FROM FIELDCOUNTERS WHERE TABLENAME = 'kunder' AND "
            "FIELDNAME = 'PATIENTNR'").fetchone()[0], 400)
        self.assertEqual(self.journal.execute("SELECT * FROM NORLENTUSER").fetchall(),
                         [("dXNlcg==", "cGFzcw==")])
        paths = [r[0] for r in self.journal.execute(
            "SELECT APPLICATIONPATH FROM TOOLS WHERE SYSTEMAPPLICATION = 'F'")]
        self.assertTrue(any("ZEPHAN.EXE" in p.upper() for p in paths))
        self.assertGreater(self.journal.execute(
            "SELECT COUNT(*) FROM DICOMSOPCLASSES").fetchone()[0], 0)
        self.assertIn(("IO",), self.journal.execute("SELECT MODALITY FROM DICOMMODALITIES"))
        locked = self.journal.execute(
            "SELECT COUNT(*) FROM KUNDER WHERE PATLOCKED = 'T'").fetchone()[0]
        self.assertGreater(locked, 0)

    def test_dental_records_match_most_journal_patients(self):
        journal_rows = {r[0]: r[1:] for r in self.journal.execute(
            "SELECT PERSONNR, F_RNAMN, EFTERNAMN, ADRESS, POSTNR, TEL1, TEL2, ORT FROM KUNDER")}
        present = unchanged = changed = 0
        for number, fields in journal_rows.items():
            row = self.dental.execute(Q9_PERSON_DATA, (number,)).fetchone()
            if row is None:
                continue
            present += 1
            nimi, _, osoite, postino, puh, _, _, pnimi, _, mobile = row[:10]
            surname, first = demodata.split_nimi(nimi)
            self.assertEqual(len(postino), 5)
            self.assertTrue(postino.isdigit())
            same = (fields[0] == first and fields[1] == surname and fields[2] == osoite and
                    fields[3].replace(" ", "") == postino and fields[4] == puh and
                    fields[5] == mobile)
            if same:
                unchanged += 1
                self.assertEqual(fields[6], pnimi)
            else:
                changed += 1
        self.assertGreater(present, 0.9 * len(journal_rows))
        self.assertLess(present, len(journal_rows))  # some patients are unknown there
        self.assertGreater(changed, 0)
        self.assertGreater(unchanged, changed)
        only_dental = self.dental.execute("SELECT COUNT(*) FROM vaesto").fetchone()[0]
        self.assertGreater(only_dental, present)
        text = " ".join(r[0] for r in self.dental.execute("SELECT nimi FROM vaesto"))
        for letter in "åäöÅÄÖ":
            with self.subTest(letter=letter):
                self.assertIn(letter, text + " ".join(
                    r[0] for r in self.dental.execute("SELECT osoite || pnimi FROM vaesto, posti "
                                                      "WHERE postino = postinro")))


class Unchanged(unittest.TestCase):
    def test_every_journal_patient_is_in_the_dental_database_as_the_journal_has_it(self):
        journal_sql, dental_sql = generate(patients=300, seed=5, unchanged=True)
        journal, dental = load_sqlite(journal_sql), load_sqlite(dental_sql)
        rows = journal.execute("SELECT PERSONNR, F_RNAMN, EFTERNAMN, ADRESS, POSTNR, TEL1, "
                               "TEL1NOT, TEL2, EMAIL, ORT FROM KUNDER").fetchall()
        self.assertEqual(len(rows), 300)
        for number, *fields in rows:
            row = dental.execute(Q9_PERSON_DATA, (number,)).fetchone()
            self.assertIsNotNone(row, number)
            nimi, _, osoite, postino, puh, muupuh, _, pnimi, email, mobile = row[:10]
            surname, first = demodata.split_nimi(nimi)
            self.assertEqual(fields, [first, surname, osoite, postino[:3] + " " + postino[3:],
                                      puh, muupuh, mobile, email, pnimi], number)


class SchemaFixtures(unittest.TestCase):
    def test_both_engines_have_the_same_tables_and_every_named_column(self):
        for database in ("journal", "dental"):
            with self.subTest(database=database):
                sqlite_sql = read(os.path.join(SCHEMA_DIR, database + "_sqlite.sql"))
                pg_sql = read(os.path.join(SCHEMA_DIR, database + "_postgresql.sql"))
                from_sqlite = sqlite_columns(load_sqlite(sqlite_sql))
                self.assertEqual(from_sqlite, postgresql_columns(pg_sql))
                for table, columns in REQUIRED[database].items():
                    self.assertIn(table.lower(), from_sqlite)
                    for column in columns:
                        self.assertIn(column.lower(), from_sqlite[table.lower()],
                                      "%s.%s" % (table, column))


def postgres_target():
    """psql arguments and environment from FLOATER_PG_CONNECTION (an ODBC connection string)."""
    text = os.environ.get("FLOATER_PG_CONNECTION")
    psql = shutil.which("psql")
    if not text or not psql:
        return None
    values = {}
    for part in text.split(";"):
        if "=" in part:
            key, value = part.split("=", 1)
            values[key.strip().lower()] = value.strip().strip("{}")
    env = dict(os.environ, PGPASSWORD=values.get("pwd", values.get("password", "")))
    args = [psql, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", values.get("server", "127.0.0.1"),
            "-p", values.get("port", "5432"), "-U", values.get("uid", values.get("username", "")),
            "-d", values.get("database", "")]
    return args, env


@unittest.skipUnless(postgres_target(), "FLOATER_PG_CONNECTION is not set")
class LoadedIntoPostgresql(unittest.TestCase):
    def psql(self, sql, schema):
        args, env = postgres_target()
        env["PGOPTIONS"] = "-c search_path=" + schema
        done = subprocess.run(args + ["-A", "-t", "-f", "-"], input=sql, env=env, text=True,
                              capture_output=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        return done.stdout

    def test_the_generated_sql_loads_and_answers(self):
        schema = "demodata_test_%d" % os.getpid()
        journal_sql, dental_sql = generate(patients=300, seed=5, engine="postgresql")
        self.psql("DROP SCHEMA IF EXISTS %s CASCADE; CREATE SCHEMA %s;" % (schema, schema),
                  "public")
        try:
            self.psql(journal_sql, schema)
            self.psql(dental_sql, schema)
            self.assertEqual(self.psql("SELECT COUNT(*) FROM KUNDER;", schema).strip(), "300")
            number = self.psql("SELECT PERSONNR FROM KUNDER WHERE PATIENTNR = 5;", schema).strip()
            self.assertTrue(demodata.is_valid_personnr(number))
            found = self.psql("SELECT COUNT(*) FROM vaesto INNER JOIN DENBasicPatientInformation "
                              "DBPI ON vaesto.htun = DBPI.PersonId INNER JOIN "
                              "DENClinicInformation DCI ON (DCI.clinicId = DBPI.HomeClinicId) "
                              "INNER JOIN posti ON (vaesto.postino = posti.postinro);", schema)
            self.assertGreater(int(found), 250)
            self.assertEqual(self.psql("SELECT COUNTER FROM FIELDCOUNTERS WHERE TABLENAME = "
                                       "'kunder' AND FIELDNAME = 'PATIENTNR';", schema).strip(),
                             "300")
            names = self.psql("SELECT string_agg(EFTERNAMN, ' ') FROM KUNDER;", schema)
            self.assertTrue(any(letter in names for letter in "åäöÅÄÖ"))
        finally:
            self.psql("DROP SCHEMA IF EXISTS %s CASCADE;" % schema, "public")


if __name__ == "__main__":
    unittest.main()
