#!/usr/bin/env python3
"""The demo data with the fixed patients of the guided tour added.

Takes the same options as demodata.py and writes the same databases, with these patients added
to both (their numbers lie outside the generated ones, so the seed never collides with them):

  19121212-1212  Tolvan Tolvansson   3 day notes, 1 consultant day note, 2 registrations,
                                     1 letter and 4 images
  19200202-2024  Låsta Låstsson      locked
  19200303-3038  Öppen Upplåstsson   locked, but unlocked for the clinic (number 0) for good
  19250505-5059  Dubbel Dubbelsson   registered twice in the journal: one number, two patients

and one person only in the dental records database, whom the floater adds to the journal:

  19451111-4562  Nora Nyström

  tour.py --patients 200 --sqlite-journal journal.db --sqlite-dental dental.db
  tour.py --patients 20 --engine postgresql --schema --journal-sql j.sql --dental-sql d.sql

Only the standard library is used.
"""

import datetime
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demodata  # noqa: E402

FIRST_NUMBER = 900001  # above any generated PATIENTNR or LOPNR (at most 100 000 patients)

# Number, first name, surname, locked, unlocked for good, items.
TOUR_PATIENTS = [
    ("19121212-1212", "Tolvan", "Tolvansson", "F", False,
     {"day_notes": 3, "consultant_notes": 1, "registrations": 2, "letters": 1, "images": 4}),
    ("19200202-2024", "Låsta", "Låstsson", "T", False, {}),
    ("19200303-3038", "Öppen", "Upplåstsson", "T", True, {}),
    ("19250505-5059", "Dubbel", "Dubbelsson", "F", False, {}),
    ("19250505-5059", "Dubbel", "Dubbelsson", "F", False, {"day_notes": 1}),
]


def add_tour(journal, dental):
    numbers = {}

    def next_number(table):
        numbers[table] = numbers.get(table, FIRST_NUMBER - 1) + 1
        return numbers[table]

    moment = datetime.datetime(2025, 11, 3, 9, 30)
    seen = set()
    for personnr, first, surname, locked, unlocked, items in TOUR_PATIENTS:
        patientnr = next_number("KUNDER")
        birth = datetime.datetime(int(personnr[:4]), int(personnr[4:6]), int(personnr[6:8]))
        sex = "M" if int(personnr[-2]) % 2 == 1 else "K"
        journal.add("KUNDER", [patientnr, personnr, first, surname, demodata.timestamp(birth), sex,
                               "Storgatan 1", "Höör", "243 30", "", "0413-123 45", "", "", "", "",
                               "", "", locked, None])
        if unlocked:
            journal.add("UNLOCKEDKLINIKER", [next_number("UNLOCKEDKLINIKER"), patientnr, 0, None])
        for i in range(items.get("day_notes", 0)):
            journal.add("PATDAGANT", [next_number("PATDAGANT"), patientnr,
                                      demodata.timestamp(moment + datetime.timedelta(days=i)),
                                      "AB", demodata.DAY_NOTES[i % len(demodata.DAY_NOTES)]])
        for i in range(items.get("consultant_notes", 0)):
            journal.add("KONSULTDAGANT", [next_number("KONSULTDAGANT"), patientnr,
                                          demodata.timestamp(moment), demodata.CONSULTANTS[i],
                                          demodata.CONSULT_NOTES[i]])
        registrations = []
        for i in range(items.get("registrations", 0)):
            regnr = next_number("PATREG")
            registrations.append(regnr)
            code, text = demodata.REGISTRATIONS[i]
            journal.add("PATREG", [regnr, patientnr, demodata.timestamp(moment), code, "36", text])
        # A letter belongs to a registration (database version 5).
        for i in range(items.get("letters", 0)):
            journal.add("REMISS", [next_number("REMISS"), registrations[i],
                                   demodata.timestamp(moment), demodata.LETTER_RECIPIENTS[i],
                                   demodata.LETTER_SUBJECTS[i]])
        for i in range(items.get("images", 0)):
            lopnr = next_number("PATBILDER")
            journal.add("PATBILDER", [lopnr, patientnr, demodata.timestamp(moment),
                                      "BILDER\\%d\\%d.jpg" % (patientnr, lopnr),
                                      demodata.IMAGE_KINDS[i]])
        if personnr not in seen:
            seen.add(personnr)
            dental.add("vaesto", [personnr, "%s, %s" % (surname, first), "Storgatan 1", "24330",
                                  "0413-123 45", "", "G", "", ""])
            dental.add("DENBasicPatientInformation", [personnr, 1, 1, "AB", 1])


# Number, nimi as the dental records system writes it, address, postal code, telephone.
DENTAL_ONLY = [("19451111-4562", "Nyström, Nora", "Sjöviksvägen 7", "24330", "0413-222 33")]


class TourGenerator(demodata.Generator):
    def run(self, journal, dental):
        # The tour's patients live at this postal code; the dental database must know it.
        self.postal_codes["24330"] = "Höör"
        super().run(journal, dental)
        add_tour(journal, dental)
        for personnr, nimi, osoite, postino, puh in DENTAL_ONLY:
            dental.add("vaesto", [personnr, nimi, osoite, postino, puh, "", "G", "", ""])
            dental.add("DENBasicPatientInformation", [personnr, 1, 1, "AB", 1])


def main(argv=None):
    # demodata's own command line, with this generator in its place.
    demodata.Generator = TourGenerator
    return demodata.main(argv)


if __name__ == "__main__":
    sys.exit(main())
