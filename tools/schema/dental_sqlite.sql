-- The dental records database ("Quentora Dental"), as far as the floater reads it: the person
-- register, postal codes, each person's basic patient information and the clinics.
-- SQLite dialect.

-- Persons: nimi "Surname, First names", htun the personal identity number (YYYYMMDD-NNNN),
-- postino five digits.
CREATE TABLE vaesto (
  htun      VARCHAR(13) PRIMARY KEY,
  nimi      VARCHAR(100) NOT NULL,
  osoite    VARCHAR(100) DEFAULT '',
  postino   VARCHAR(10) DEFAULT '',
  puh       VARCHAR(30) DEFAULT '',
  muupuh    VARCHAR(30) DEFAULT '',
  sivs      VARCHAR(10) DEFAULT '',
  email     VARCHAR(100) DEFAULT '',
  mobile    VARCHAR(30) DEFAULT ''
);

CREATE TABLE posti (
  postinro  VARCHAR(10) PRIMARY KEY,
  pnimi     VARCHAR(50) NOT NULL
);

CREATE TABLE DENClinicInformation (
  ClinicId    INTEGER PRIMARY KEY,
  ClinicName  VARCHAR(100) NOT NULL
);

CREATE TABLE DENBasicPatientInformation (
  PersonId         VARCHAR(13) PRIMARY KEY,
  PaymentClass     INTEGER DEFAULT 0,
  PatientCategory  INTEGER DEFAULT 0,
  MainProvider     VARCHAR(50) DEFAULT '',
  HomeClinicId     INTEGER
);
CREATE INDEX DENBasicPatientInformation_HomeClinicId ON DENBasicPatientInformation (HomeClinicId);
