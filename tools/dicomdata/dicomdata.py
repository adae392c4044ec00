#!/usr/bin/env python3
"""Small DICOM files for the DICOM peers and the demo's DICOM directory (pydicom).

  dicomdata.py --server DIR      the files the test servers are loaded with, one folder per
                                 patient, study and series
  dicomdata.py --directory DIR   a DICOM directory source: a folder per patient id

Every UID is derived from a fixed name, so each run writes the same files and tests can rely on
them. README.md in this folder lists what the files hold.
"""

import argparse
import os
import sys
import uuid
from dataclasses import dataclass, field

from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import UID, ExplicitVRBigEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian

# SOP classes.
CT_IMAGE = "1.2.840.10008.5.1.4.1.1.2"
SECONDARY_CAPTURE = "1.2.840.10008.5.1.4.1.1.7"
INTRAORAL_PRESENTATION = "1.2.840.10008.5.1.4.1.1.1.3"
PRESENTATION_STATE = "1.2.840.10008.5.1.4.1.1.11.1"
BASIC_TEXT_SR = "1.2.840.10008.5.1.4.1.1.88.11"

UID_NAMESPACE = uuid.UUID("5f0c2b7e-8d1a-4c61-9a3e-2f4b7d9e6c10")
IMPLEMENTATION_UID = "2.25.138520474853240112406370412632830115371"
IMPLEMENTATION_VERSION = "FLOATERDATA1"


def uid(*names):
    """A UID of its own for each name, the same in every run (a name-based UUID under 2.25)."""
    return UID(f"2.25.{uuid.uuid5(UID_NAMESPACE, '/'.join(names)).int}")


@dataclass
class Series:
    key: str
    number: int
    modality: str
    sop_class: str
    instances: int
    description: str


@dataclass
class Study:
    key: str
    date: str
    description: str
    series: list = field(default_factory=list)


@dataclass
class Patient:
    patient_id: str
    name: str
    birth_date: str
    sex: str
    software: str
    studies: list = field(default_factory=list)


PATIENTS = [
    # The tour's patient, her id written with hyphen: 5 instances.
    Patient("19121212-1212", "Tolvansson^Tolvan", "19121212", "F", "VORAZE version: 4.2.1", [
        Study("A1", "20240301", "Utredning", [
            Series("A1S1", 1, "CT", CT_IMAGE, 3, "CBCT underkäke"),
            Series("A1S2", 2, "SR", BASIC_TEXT_SR, 1, "Utlåtande"),
        ]),
        Study("A2", "20250115", "Kontroll", [
            Series("A2S1", 1, "IO", SECONDARY_CAPTURE, 1, "Foto"),
        ]),
    ]),
    # A patient whose id is written without hyphen: 4 instances.
    Patient("192003033038", "Upplåstsson^Öppen", "19200303", "M", "XraySuite 7.1", [
        Study("B1", "20230910", "Bitewing", [
            Series("B1S1", 1, "IO", INTRAORAL_PRESENTATION, 2, "Bitewing höger och vänster"),
            Series("B1S2", 2, "PR", PRESENTATION_STATE, 1, "Mätning"),
        ]),
        Study("B2", "20240420", "Panorama", [
            Series("B2S1", 1, "PX", SECONDARY_CAPTURE, 1, "Panorama"),
        ]),
    ]),
]


def add_pixels(ds, size=8):
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = size
    ds.Columns = size
    ds.BitsAllocated = 8
    ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    ds.PixelData = bytes((x * 16 + y * 4) % 256 for y in range(size) for x in range(size))


def instance(patient, study, series, number, sop_uid=None):
    """One instance of the series as a data set with its file meta group."""
    ds = Dataset()
    ds.SpecificCharacterSet = "ISO_IR 100"
    ds.SOPClassUID = series.sop_class
    ds.SOPInstanceUID = sop_uid or uid(patient.patient_id, study.key, series.key, str(number))
    ds.StudyDate = study.date
    ds.SeriesDate = study.date
    ds.ContentDate = study.date
    ds.StudyTime = "093000"
    ds.SeriesTime = f"09{30 + series.number:02d}00"
    ds.AccessionNumber = study.key
    ds.Modality = series.modality
    ds.Manufacturer = "Floater test data"
    ds.StudyDescription = study.description
    ds.SeriesDescription = series.description
    ds.PatientName = patient.name
    ds.PatientID = patient.patient_id
    ds.PatientBirthDate = patient.birth_date
    ds.PatientSex = patient.sex
    ds.SoftwareVersions = patient.software
    ds.StudyInstanceUID = uid(patient.patient_id, study.key)
    ds.SeriesInstanceUID = uid(patient.patient_id, study.key, series.key)
    ds.StudyID = study.key
    ds.SeriesNumber = series.number
    ds.InstanceNumber = number

    if series.sop_class == BASIC_TEXT_SR:
        ds.ValueType = "CONTAINER"
        ds.ContinuityOfContent = "SEPARATE"
        ds.CompletionFlag = "COMPLETE"
        ds.VerificationFlag = "UNVERIFIED"
        code = Dataset()
        code.CodeValue = "11528-7"
        code.CodingSchemeDesignator = "LN"
        code.CodeMeaning = "Radiology Report"
        ds.ConceptNameCodeSequence = Sequence([code])
        text = Dataset()
        text.RelationshipType = "CONTAINS"
        text.ValueType = "TEXT"
        text.TextValue = "Inga anmärkningar."
        ds.ContentSequence = Sequence([text])
    elif series.sop_class == PRESENTATION_STATE:
        ds.ContentLabel = "MATNING"
        ds.PresentationCreationDate = study.date
        ds.PresentationCreationTime = "100000"
        referenced = Dataset()
        referenced.ReferencedSOPClassUID = INTRAORAL_PRESENTATION
        referenced.ReferencedSOPInstanceUID = uid(patient.patient_id, study.key, "B1S1", "1")
        ref_series = Dataset()
        ref_series.SeriesInstanceUID = uid(patient.patient_id, study.key, "B1S1")
        ref_series.ReferencedImageSequence = Sequence([referenced])
        ds.ReferencedSeriesSequence = Sequence([ref_series])
    else:
        add_pixels(ds)
        if series.sop_class == INTRAORAL_PRESENTATION:
            ds.PresentationIntentType = "FOR PRESENTATION"
            ds.ImageType = ["ORIGINAL", "PRIMARY"]
        elif series.sop_class == CT_IMAGE:
            ds.ImageType = ["ORIGINAL", "PRIMARY", "AXIAL"]
            ds.RescaleIntercept = "0"
            ds.RescaleSlope = "1"
        else:
            ds.ConversionType = "DI"
    return ds


def save(ds, path, transfer_syntax=ExplicitVRLittleEndian):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = transfer_syntax
    meta.ImplementationClassUID = IMPLEMENTATION_UID
    meta.ImplementationVersionName = IMPLEMENTATION_VERSION
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.is_implicit_VR = transfer_syntax == ImplicitVRLittleEndian
    ds.is_little_endian = transfer_syntax != ExplicitVRBigEndian
    os.makedirs(os.path.dirname(path), exist_ok=True)
    ds.save_as(path, write_like_original=False)


def write_server(out):
    """Writes every instance of PATIENTS; returns the paths."""
    paths = []
    for p, patient in enumerate(PATIENTS, 1):
        for study in patient.studies:
            for series in study.series:
                for n in range(1, series.instances + 1):
                    path = os.path.join(out, f"P{p}", study.key, series.key, f"I{n}.dcm")
                    save(instance(patient, study, series, n), path)
                    paths.append(path)
    return paths


def write_directory(out):
    """A directory source: the tour's patient's folder holds three images in the three transfer
    syntaxes (one with a sequence of undefined length), a JPEG and a text file that are no DICOM;
    the second patient's folder one image."""
    tolvan, other = PATIENTS
    study = Study("D1", "20251103", "Intraoralt status")
    series = Series("D1S1", 1, "IO", INTRAORAL_PRESENTATION, 3, "Intraoralt")
    folder = os.path.join(out, tolvan.patient_id)
    for n, syntax in enumerate([ExplicitVRLittleEndian, ImplicitVRLittleEndian,
                                ExplicitVRBigEndian], 1):
        ds = instance(tolvan, study, series, n, uid("directory", tolvan.patient_id, str(n)))
        if syntax == ImplicitVRLittleEndian:
            referenced = Dataset()
            referenced.ReferencedSOPClassUID = INTRAORAL_PRESENTATION
            referenced.ReferencedSOPInstanceUID = uid("directory", tolvan.patient_id, "1")
            referenced.is_undefined_length_sequence_item = True
            ds.ReferencedImageSequence = Sequence([referenced])
            ds["ReferencedImageSequence"].is_undefined_length = True
        save(ds, os.path.join(folder, f"IMG{n:04d}.dcm"), syntax)
    os.makedirs(os.path.join(folder, "thumbs"), exist_ok=True)
    with open(os.path.join(folder, "thumbs", "IMG0001.JPG"), "wb") as f:
        f.write(b"\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xff\xd9")
    with open(os.path.join(folder, "notering.txt"), "w", encoding="utf-8") as f:
        f.write("Ingen DICOM-fil.\n")
    other_series = Series("D2S1", 1, "IO", INTRAORAL_PRESENTATION, 1, "Intraoralt")
    save(instance(other, study, other_series, 1, uid("directory", other.patient_id, "1")),
         os.path.join(out, other.patient_id, "IMG0001.dcm"))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", metavar="DIR", help="write the servers' files below DIR")
    parser.add_argument("--directory", metavar="DIR", help="write a DICOM directory source in DIR")
    args = parser.parse_args(argv)
    if not args.server and not args.directory:
        parser.error("give --server DIR, --directory DIR or both")
    if args.server:
        write_server(args.server)
    if args.directory:
        write_directory(args.directory)
    return 0


if __name__ == "__main__":
    sys.exit(main())
