#!/usr/bin/env python3
"""Demo data for the journal database and the dental records database.

Plausible Swedish patients (valid personal identity numbers, names and addresses with å, ä and ö,
postal codes, telephone numbers) with their journal items (day notes, consultant day notes,
registrations, letters, images), the same persons in the dental records database (most of them
unchanged, some with a new address or telephone number, a few only in one of the two), and the
value rows the floater reads at start. The same seed gives the same data.

Writes SQL for SQLite or PostgreSQL (optionally with the schema first), or fills SQLite database
files directly:

  demodata.py --patients 500 --engine postgresql --schema --journal-sql j.sql --dental-sql d.sql
  demodata.py --patients 100000 --sqlite-journal journal.db --sqlite-dental dental.db

Only the standard library is used.
"""

import argparse
import datetime
import os
import random
import sqlite3
import sys

MIN_PATIENTS = 10
MAX_PATIENTS = 100_000
ROWS_PER_INSERT = 500
SCHEMA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "schema")

MALE_NAMES = [
    "Erik", "Lars", "Karl", "Anders", "Johan", "Per", "Björn", "Göran", "Örjan", "Åke",
    "Håkan", "Sölve", "Jörgen", "Mats", "Nils", "Olof", "Pär", "Stig", "Ulf", "Sven",
    "Gösta", "Bengt", "Mikael", "Jonas", "Oskar", "Elias", "Måns", "Love", "Hugo", "Axel",
]
FEMALE_NAMES = [
    "Anna", "Maria", "Karin", "Åsa", "Märta", "Ingrid", "Britt", "Gunnel", "Sofia", "Elsa",
    "Linnéa", "Maja", "Ebba", "Saga", "Astrid", "Birgitta", "Kerstin", "Lena", "Eva", "Ylva",
    "Solveig", "Agneta", "Ulla", "Signe", "Tilda", "Alva", "Stina", "Märit", "Ängla", "Görel",
]
SURNAMES = [
    "Andersson", "Johansson", "Karlsson", "Nilsson", "Eriksson", "Larsson", "Olsson", "Persson",
    "Svensson", "Gustafsson", "Öberg", "Åkesson", "Bäckström", "Sjögren", "Lindström",
    "Håkansson", "Nordström", "Ekström", "Hägglund", "Strömberg", "Söderberg", "Björk",
    "Löfgren", "Åström", "Östlund", "Sandström", "Forsgren", "Dahlström", "Wickström",
    "Holmqvist", "Sjöberg", "Nyström", "Engström", "Fältskog", "Lundkvist", "Hällström",
]
STREETS = [
    "Storgatan", "Kungsvägen", "Drottninggatan", "Skolgatan", "Ängsvägen", "Björkvägen",
    "Östra Långgatan", "Järnvägsgatan", "Sjöviksvägen", "Ringvägen", "Kyrkogatan",
    "Hantverkargatan", "Fältvägen", "Åkervägen", "Smedjegatan", "Lövstigen", "Älvgatan",
]
# Town, the first three digits of its postal codes, its telephone area code.
TOWNS = [
    ("Stockholm", "113", "08"), ("Stockholm", "118", "08"), ("Göteborg", "413", "031"),
    ("Malmö", "214", "040"), ("Uppsala", "753", "018"), ("Västerås", "722", "021"),
    ("Örebro", "702", "019"), ("Linköping", "582", "013"), ("Jönköping", "553", "036"),
    ("Umeå", "903", "090"), ("Luleå", "972", "0920"), ("Gävle", "803", "026"),
    ("Borås", "503", "033"), ("Sundsvall", "852", "060"), ("Växjö", "352", "0470"),
    ("Östersund", "831", "063"), ("Karlstad", "652", "054"), ("Skövde", "541", "0500"),
    ("Höör", "243", "0413"), ("Åre", "837", "0647"), ("Älmhult", "343", "0476"),
]
EMAIL_DOMAINS = ["example.com", "example.org", "example.net"]
DAY_NOTES = [
    "Undersökning utan anmärkning.",
    "Patienten har ont i 36, röntgen tagen.",
    "Tandsten borttagen, råd om munhygien givna.",
    "Kontroll efter extraktion, läker fint.",
    "Lagning 46 ocklusalt, komposit.",
    "Akutbesök: tandvärk i överkäken höger sida.",
    "Bettskena utprovad, återbesök om sex veckor.",
    "Fluorlackning, kostråd till förälder.",
    "Patienten uteblev, ny tid bokad.",
    "Rotfyllning 24 påbörjad, kalciumhydroxid inlagt.",
]
CONSULTANTS = ["Käkkirurgi", "Ortodonti", "Parodontologi", "Endodonti", "Bettfysiologi"]
CONSULT_NOTES = [
    "Bedömning inför extraktion av 38 och 48.",
    "Tandreglering rekommenderas, trångställning i underkäken.",
    "Fördjupade tandköttsfickor, behandlingsplan upprättad.",
    "Remissvar: rotbehandling kan göras på kliniken.",
]
REGISTRATIONS = [
    ("101", "Basundersökning"), ("103", "Kompletterande undersökning"),
    ("111", "Akut undersökning"), ("301", "Information och instruktion"),
    ("341", "Depuration"), ("401", "Extraktion"), ("701", "Fyllning en yta"),
    ("702", "Fyllning två ytor"), ("501", "Rotbehandling"), ("801", "Krona"),
]
LETTER_RECIPIENTS = [
    "Specialistkliniken för käkkirurgi", "Försäkringskassan", "Vårdcentralen Åby",
    "Ortodontikliniken Östra", "Patienten",
]
LETTER_SUBJECTS = ["Remiss", "Remissvar", "Kallelse", "Intyg", "Behandlingsförslag"]
IMAGE_KINDS = ["Bitewing höger", "Bitewing vänster", "Panoramaröntgen", "Intraoral bild",
               "Foto före behandling", "Foto efter behandling"]
CLINICS = [(1, "Folktandvården Åby"), (2, "Tandläkarna på Storgatan"),
           (3, "Käkkliniken Östra"), (4, "Barntandvården Väst")]
SOP_CLASSES = [
    ("1.2.840.10008.5.1.4.1.1.1", "Computed Radiography Image Storage"),
    ("1.2.840.10008.5.1.4.1.1.1.1", "Digital X-Ray Image Storage - For Presentation"),
    ("1.2.840.10008.5.1.4.1.1.1.3", "Digital Intra-Oral X-Ray Image Storage - For Presentation"),
    ("1.2.840.10008.5.1.4.1.1.2", "CT Image Storage"),
    ("1.2.840.10008.5.1.4.1.1.7", "Secondary Capture Image Storage"),
    ("1.2.840.10008.5.1.4.1.1.77.1.4", "VL Photographic Image Storage"),
    ("1.2.840.10008.5.1.4.1.1.13.1.3", "Breast Tomosynthesis Image Storage"),
    ("1.2.840.10008.5.1.4.1.1.13.1.1", "X-Ray 3D Angiographic Image Storage"),
]
MODALITIES = [("CR", "Computed Radiography"), ("DX", "Digital Radiography"),
              ("IO", "Intra-oral Radiography"), ("PX", "Panoramic X-Ray"),
              ("CT", "Computed Tomography"), ("XC", "External-camera Photography"),
              ("OT", "Other")]

JOURNAL_COLUMNS = {
    "KUNDER": ["PATIENTNR", "PERSONNR", "F_RNAMN", "EFTERNAMN", "FODELSEDAG", "KON", "ADRESS",
               "ORT", "POSTNR", "BTEXT", "TEL1", "TEL1NOT", "TEL2", "TEL3", "MALSMAN2",
               "TELMALSMAN2", "EMAIL", "PATLOCKED", "FOREIGN_ID"],
    "UNLOCKEDKLINIKER": ["LOPNR", "PATIENTNR", "KLINIKNR", "SLUTDATUM"],
    "PATDAGANT": ["LOPNR", "PATIENTNR", "DATUM", "SIGNATUR", "ANTECKNING"],
    "KONSULTDAGANT": ["LOPNR", "PATIENTNR", "DATUM", "KONSULT", "ANTECKNING"],
    "PATREG": ["LOPNR", "PATIENTNR", "DATUM", "ATGARDSKOD", "TAND", "BESKRIVNING"],
    "REMISS": ["LOPNR", "PATIENTNR", "DATUM", "MOTTAGARE", "RUBRIK"],
    "PATBILDER": ["LOPNR", "PATIENTNR", "DATUM", "FILNAMN", "BESKRIVNING"],
    "TOOLS": ["LOPNR", "APPLICATIONPATH", "APPLICATIONNAME", "SYSTEMAPPLICATION", "FORMTYPE",
              "PARAMETERS", "CHECKIFRUNNING"],
    "FIELDCOUNTERS": ["TABLENAME", "FIELDNAME", "COUNTER"],
    "NORLENTUSER": ["NXUSERNAME", "NXPASSWORD"],
    "DICOMSOPCLASSES": ["LOPNR", "SOPCLASSUID", "BESKRIVNING"],
    "DICOMMODALITIES": ["LOPNR", "MODALITY", "BESKRIVNING"],
}
DENTAL_COLUMNS = {
    "vaesto": ["htun", "nimi", "osoite", "postino", "puh", "muupuh", "sivs", "email", "mobile"],
    "posti": ["postinro", "pnimi"],
    "DENClinicInformation": ["ClinicId", "ClinicName"],
    "DENBasicPatientInformation": ["PersonId", "PaymentClass", "PatientCategory", "MainProvider",
                                   "HomeClinicId"],
}


# ---- Personal identity numbers ----

def luhn_check_digit(nine_digits):
    """The check digit of a personal identity number over its nine digits YYMMDDNNN."""
    total = 0
    for i, ch in enumerate(nine_digits):
        product = int(ch) * (2 if i % 2 == 0 else 1)
        total += product // 10 + product % 10
    return (10 - total % 10) % 10


def is_valid_personnr(text):
    """YYYYMMDD-NNNN with a real birth date and a correct check digit over the ten-digit form."""
    if len(text) != 13 or text[8] != "-" or not (text[:8] + text[9:]).isdigit():
        return False
    try:
        datetime.date(int(text[0:4]), int(text[4:6]), int(text[6:8]))
    except ValueError:
        return False
    ten = text[2:8] + text[9:13]
    return luhn_check_digit(ten[:9]) == int(ten[9])


def make_personnr(birth, serial, male):
    """birth: a date; serial: 0..99, the first two of the four last digits; the third digit is
    odd for men and even for women."""
    sex_digit = (serial * 7 + birth.day) % 5 * 2 + (1 if male else 0)
    nine = birth.strftime("%y%m%d") + "%02d%d" % (serial, sex_digit)
    return "%s-%02d%d%d" % (birth.strftime("%Y%m%d"), serial, sex_digit, luhn_check_digit(nine))


# ---- Helpers ----

def timestamp(value):
    return value.strftime("%Y-%m-%d %H:%M:%S")


def split_nimi(nimi):
    """Surname and first name as the floater splits a dental name: at the first comma, else the
    first blank; without either the whole is the first name."""
    separator = nimi.find(",")
    if separator < 0:
        separator = nimi.find(" ")
    if separator < 0:
        return "", nimi.strip()
    return nimi[:separator].strip(), nimi[separator + 1:].strip()


def ascii_fold(text):
    table = str.maketrans("åäöéÅÄÖÉ", "aaoeAAOE")
    return text.translate(table).lower().replace(" ", ".")


class Person:
    pass


# ---- Sinks: SQL text or a SQLite file ----

def sql_literal(value):
    if value is None:
        return "NULL"
    if isinstance(value, int):
        return str(value)
    return "'" + str(value).replace("'", "''") + "'"


class NullSink:
    """For a database that is not written: the other one still gets the same rows."""

    def add(self, table, row):
        pass

    def close(self):
        pass


class SqlSink:
    """Multi-row INSERT statements in one transaction, optionally after the schema."""

    def __init__(self, out, columns, schema_text=None):
        self.out = out
        self.columns = columns
        self.buffers = {}
        self.order = []
        if schema_text:
            out.write(schema_text.rstrip() + "\n\n")
        out.write("BEGIN;\n")

    def add(self, table, row):
        if table not in self.buffers:
            self.buffers[table] = []
            self.order.append(table)
        buffer = self.buffers[table]
        buffer.append(row)
        if len(buffer) >= ROWS_PER_INSERT:
            self.flush(table)

    def flush(self, table):
        rows = self.buffers[table]
        if not rows:
            return
        self.out.write("INSERT INTO %s (%s) VALUES\n" % (table, ", ".join(self.columns[table])))
        self.out.write(",\n".join("(" + ", ".join(sql_literal(v) for v in row) + ")"
                                  for row in rows))
        self.out.write(";\n")
        rows.clear()

    def close(self):
        for table in self.order:
            self.flush(table)
        self.out.write("COMMIT;\n")


class SqliteSink:
    """Rows straight into a SQLite file, which gets the schema first when it has no tables."""

    def __init__(self, path, columns, schema_text):
        self.connection = sqlite3.connect(path)
        self.columns = columns
        self.buffers = {}
        has_tables = self.connection.execute(
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'").fetchone()[0]
        if not has_tables:
            self.connection.executescript(schema_text)
        self.connection.execute("BEGIN")

    def add(self, table, row):
        buffer = self.buffers.setdefault(table, [])
        buffer.append(row)
        if len(buffer) >= 5000:
            self.flush(table)

    def flush(self, table):
        rows = self.buffers[table]
        if rows:
            columns = self.columns[table]
            self.connection.executemany(
                "INSERT INTO %s (%s) VALUES (%s)" % (table, ", ".join(columns),
                                                     ", ".join("?" * len(columns))), rows)
            rows.clear()

    def close(self):
        for table in self.buffers:
            self.flush(table)
        self.connection.commit()
        self.connection.close()


# ---- The generator ----

class Generator:
    def __init__(self, patients, seed, login=None, today=datetime.date(2026, 1, 15),
                 unchanged=False):
        if not MIN_PATIENTS <= patients <= MAX_PATIENTS:
            raise ValueError("patients must be between %d and %d" % (MIN_PATIENTS, MAX_PATIENTS))
        self.patients = patients
        self.random = random.Random(seed)
        self.login = login
        self.today = today
        self.counters = {}
        self.used_numbers = set()
        self.postal_codes = {}
        # Every journal patient is in the dental database exactly as the journal has it.
        self.unchanged = unchanged

    def next_number(self, table):
        self.counters[table] = self.counters.get(table, 0) + 1
        return self.counters[table]

    def some_date(self, first_year, last=None):
        last = last or self.today
        start = datetime.date(first_year, 1, 1)
        return start + datetime.timedelta(days=self.random.randrange((last - start).days + 1))

    def some_moment(self, first_year):
        day = self.some_date(first_year)
        return datetime.datetime(day.year, day.month, day.day, self.random.randrange(7, 18),
                                 self.random.choice((0, 15, 30, 45)))

    def phone(self, area):
        digits = "%03d %02d %02d" % (self.random.randrange(100, 1000), self.random.randrange(100),
                                     self.random.randrange(100))
        return area + "-" + digits

    def mobile(self):
        return "07%d-%03d %02d %02d" % (self.random.choice((0, 2, 3, 6, 9)),
                                        self.random.randrange(1000), self.random.randrange(100),
                                        self.random.randrange(100))

    def address(self, person):
        town, prefix, area = self.random.choice(TOWNS)
        person.street = "%s %d" % (self.random.choice(STREETS), self.random.randrange(1, 120))
        if self.random.random() < 0.15:
            person.street += " lgh %d" % self.random.randrange(1001, 1300)
        person.postino = prefix + "%02d" % self.random.randrange(100)
        person.town = town
        person.area = area
        self.postal_codes[person.postino] = town

    def person(self):
        r = self.random
        p = Person()
        p.male = r.random() < 0.5
        while True:
            birth = self.some_date(1930, datetime.date(2022, 12, 31))
            number = make_personnr(birth, r.randrange(100), p.male)
            if number not in self.used_numbers:
                break
        self.used_numbers.add(number)
        p.personnr = number
        p.birth = birth
        first = r.choice(MALE_NAMES if p.male else FEMALE_NAMES)
        if r.random() < 0.2:
            first += " " + r.choice(MALE_NAMES if p.male else FEMALE_NAMES)
        surname = r.choice(SURNAMES)
        if r.random() < 0.05:
            surname += "-" + r.choice(SURNAMES)
        form = r.random()
        if form < 0.8:
            p.nimi = "%s, %s" % (surname, first)
        elif form < 0.995:
            p.nimi = "%s %s" % (surname, first)
        else:
            p.nimi = first.split(" ")[0]
        p.surname, p.first = split_nimi(p.nimi)
        self.address(p)
        p.puh = self.phone(p.area) if r.random() < 0.6 else ""
        p.muupuh = self.phone(p.area) if r.random() < 0.1 else ""
        p.mobile = self.mobile() if r.random() < 0.85 else ""
        p.email = ("%s.%s@%s" % (ascii_fold(first.split(" ")[0]), ascii_fold(surname),
                                 r.choice(EMAIL_DOMAINS))) if r.random() < 0.6 else ""
        return p

    def kunder_row(self, p, patientnr):
        postnr = p.postino[:3] + " " + p.postino[3:]
        sex = "M" if int(p.personnr[-2]) % 2 == 1 else "K"
        locked = "T" if self.random.random() < 0.02 else "F"
        return [patientnr, p.personnr, p.first, p.surname,
                timestamp(datetime.datetime(p.birth.year, p.birth.month, p.birth.day)), sex,
                p.street, p.town, postnr, "", p.puh, p.muupuh, p.mobile, "", "", "", p.email,
                locked, None]

    def journal_items(self, journal, patientnr, locked):
        r = self.random
        if locked == "T" and r.random() < 0.5:
            # Unlocked for good, until a day to come, or until a day that has passed.
            future = self.today + datetime.timedelta(days=r.randrange(30, 1000))
            past = self.some_date(2010, self.today - datetime.timedelta(days=30))
            end = r.choice([None, datetime.datetime.combine(future, datetime.time(17)),
                            datetime.datetime.combine(past, datetime.time(17))])
            journal.add("UNLOCKEDKLINIKER", [self.next_number("UNLOCKEDKLINIKER"), patientnr, 0,
                                             timestamp(end) if end else None])
        for _ in range(r.choice((0, 0, 1, 2, 3, 4, 5, 6, 8, 10, 12))):
            journal.add("PATDAGANT", [self.next_number("PATDAGANT"), patientnr,
                                      timestamp(self.some_moment(2005)),
                                      r.choice(("AB", "KL", "MÖ", "ÅS", "TH")),
                                      r.choice(DAY_NOTES)])
        for _ in range(r.choice((0, 0, 0, 0, 0, 0, 1, 1, 2))):
            journal.add("KONSULTDAGANT", [self.next_number("KONSULTDAGANT"), patientnr,
                                          timestamp(self.some_moment(2008)),
                                          r.choice(CONSULTANTS), r.choice(CONSULT_NOTES)])
        for _ in range(r.choice((0, 1, 2, 3, 4, 5, 6, 8))):
            regnr = self.next_number("PATREG")
            code, text = r.choice(REGISTRATIONS)
            tooth = "%d%d" % (r.randrange(1, 5), r.randrange(1, 9))
            journal.add("PATREG", [regnr, patientnr, timestamp(self.some_moment(2005)), code,
                                   tooth, text])
            # From database version 5 on a letter belongs to a registration.
            if r.random() < 0.25:
                journal.add("REMISS", [self.next_number("REMISS"), regnr,
                                       timestamp(self.some_moment(2005)),
                                       r.choice(LETTER_RECIPIENTS), r.choice(LETTER_SUBJECTS)])
        for _ in range(r.choice((0, 0, 1, 2, 3, 4, 6))):
            lopnr = self.next_number("PATBILDER")
            journal.add("PATBILDER", [lopnr, patientnr, timestamp(self.some_moment(2005)),
                                      "BILDER\\%d\\%d.jpg" % (patientnr, lopnr),
                                      r.choice(IMAGE_KINDS)])

    def dental_person(self, dental, p):
        """The person as the dental records system holds it, now and then changed since the
        journal's copy was made."""
        r = self.random
        street, postino, puh, mobile = p.street, p.postino, p.puh, p.mobile
        change = 1.0 if self.unchanged else r.random()
        if change < 0.04:
            moved = Person()
            self.address(moved)
            street, postino = moved.street, moved.postino
        elif change < 0.07:
            puh = self.phone(p.area)
        elif change < 0.09:
            mobile = self.mobile()
        sivs = r.choice(("G", "O", "S", "Ä", ""))
        dental.add("vaesto", [p.personnr, p.nimi, street, postino, puh, p.muupuh, sivs, p.email,
                              mobile])
        if self.unchanged or r.random() < 0.99:
            dental.add("DENBasicPatientInformation",
                       [p.personnr, r.randrange(1, 4), r.randrange(1, 6),
                        r.choice(("AB", "KL", "MÖ", "ÅS", "TH")), r.choice(CLINICS)[0]])

    def run(self, journal, dental):
        """Writes both databases; either sink may be a NullSink."""
        r = self.random
        for patientnr in range(1, self.patients + 1):
            p = self.person()
            row = self.kunder_row(p, patientnr)
            journal.add("KUNDER", row)
            self.journal_items(journal, patientnr, row[17])
            # A few journal patients are unknown to the dental records system.
            if self.unchanged or r.random() < 0.97:
                self.dental_person(dental, p)
        # Persons only in the dental records system: missing from the journal until added.
        for _ in range(max(1, self.patients // 20)):
            self.dental_person(dental, self.person())
        for code in sorted(self.postal_codes):
            dental.add("posti", [code, self.postal_codes[code]])
        for clinic in CLINICS:
            dental.add("DENClinicInformation", list(clinic))
        self.reference_rows(journal)

    def reference_rows(self, journal):
        journal.add("TOOLS", [1, "C:\\Program Files\\Norlent\\Zephan\\ZEPHAN.EXE", "Zephan", "F",
                              "TZephanMainForm", "", "T"])
        journal.add("TOOLS", [2, "C:\\Program Files\\Norlent\\Tovald32\\NXBACKUP.EXE",
                              "Säkerhetskopiering", "T", "TBackupForm", "/auto", "F"])
        for i, (uid, text) in enumerate(SOP_CLASSES, 1):
            journal.add("DICOMSOPCLASSES", [i, uid, text])
        for i, (modality, text) in enumerate(MODALITIES, 1):
            journal.add("DICOMMODALITIES", [i, modality, text])
        values = [
            ("Kunder", "patientnr", self.patients),
            ("DATABASE", "VERSION", 5),
            ("FLOATERSETTINGS", "DISALLOWFLOATERCHANGEPAT", 0),
            ("DICOMSETTINGS", "USEONLYDICOM", 0),
            ("DICOMSETTINGS", "USECITRIXAE", 0),
            ("DICOMSETTINGS", "USECPNAMEAE", 0),
            ("Internet", "AutoUppdateraTovald32", 0),
        ]
        for table in ("PATDAGANT", "KONSULTDAGANT", "PATREG", "REMISS", "PATBILDER",
                      "UNLOCKEDKLINIKER"):
            values.append((table, "LOPNR", self.counters.get(table, 0)))
        for row in values:
            journal.add("FIELDCOUNTERS", list(row))
        if self.login:
            journal.add("NORLENTUSER", list(self.login))


def schema_text(database, engine):
    with open(os.path.join(SCHEMA_DIR, "%s_%s.sql" % (database, engine)), encoding="utf-8") as f:
        return f.read()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--patients", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--engine", choices=("sqlite", "postgresql"), default="sqlite")
    parser.add_argument("--schema", action="store_true", help="write the schema before the data")
    parser.add_argument("--journal-sql", help="file for the journal database's SQL ('-': stdout)")
    parser.add_argument("--dental-sql", help="file for the dental database's SQL ('-': stdout)")
    parser.add_argument("--sqlite-journal", help="SQLite file to fill with the journal database")
    parser.add_argument("--sqlite-dental", help="SQLite file to fill with the dental database")
    parser.add_argument("--login-user", help="NORLENTUSER.NXUSERNAME, already enciphered")
    parser.add_argument("--login-password", help="NORLENTUSER.NXPASSWORD, already enciphered")
    parser.add_argument("--unchanged", action="store_true",
                        help="every journal patient in the dental database, none changed")
    args = parser.parse_args(argv)
    if not (args.journal_sql or args.dental_sql or args.sqlite_journal or args.sqlite_dental):
        parser.error("nothing to write: give --journal-sql, --dental-sql or a SQLite file")
    if bool(args.login_user) != bool(args.login_password):
        parser.error("--login-user and --login-password go together")
    if not MIN_PATIENTS <= args.patients <= MAX_PATIENTS:
        parser.error("--patients must be between %d and %d" % (MIN_PATIENTS, MAX_PATIENTS))

    login = (args.login_user, args.login_password) if args.login_user else None
    opened = []

    def sql_sink(path, database, columns, engine):
        out = sys.stdout if path == "-" else open(path, "w", encoding="utf-8", newline="\n")
        if out is not sys.stdout:
            opened.append(out)
        return SqlSink(out, columns, schema_text(database, engine) if args.schema else None)

    journal = dental = NullSink()
    if args.journal_sql:
        journal = sql_sink(args.journal_sql, "journal", JOURNAL_COLUMNS, args.engine)
    elif args.sqlite_journal:
        journal = SqliteSink(args.sqlite_journal, JOURNAL_COLUMNS,
                             schema_text("journal", "sqlite"))
    if args.dental_sql:
        dental = sql_sink(args.dental_sql, "dental", DENTAL_COLUMNS, args.engine)
    elif args.sqlite_dental:
        dental = SqliteSink(args.sqlite_dental, DENTAL_COLUMNS, schema_text("dental", "sqlite"))

    Generator(args.patients, args.seed, login, unchanged=args.unchanged).run(journal, dental)
    journal.close()
    dental.close()
    for out in opened:
        out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
