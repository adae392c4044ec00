/*
 * Turns an OLE DB initialisation string into an ODBC connection string. ParseOleDbString splits
 * the text into key-value pairs, and OdbcConnectionString picks a path by provider name. SQL
 * Server providers get a DRIVER= string built on the highest-ranked installed driver, MSDASQL
 * passes on its extended properties or a DSN, and text already in ODBC form comes back unchanged.
 * OleDbValue and OdbcValue quote a value for each syntax, and GetLoginValue and SetLoginValue read
 * or rewrite one key inside an OLE DB string. The helpers keep no state between calls.
 */
#include "dbtools/oledb_translation.h"

#include <algorithm>
#include <stdexcept>

#include "dbtools/text.h"

namespace dbtools {
namespace {

// The only four characters counted as blank by the trimming, the parser and both quoting
// functions.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// substr from 0 never throws and clamps to the text, so a prefix longer than the text simply
// compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsDigits(std::string_view text) {
  // An empty view is not a number, so "MSOLEDBSQL" with nothing after it has no version.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits) {
    // Stops adding digits once past 100000 so a long run cannot overflow int: "1234567" yields
    // 123456.
    if (value > 100000) break;
    value = value * 10 + (c - '0');
  }
  return value;
}

// How new a SQL Server driver is; 0 for a driver of another database.
int DriverRank(const std::string& name) {
  // Worked ranks: "ODBC Driver 18 for SQL Server" gives 1018, "SQL Server Native Client 11.0"
  // gives 111, "SQL Native Client" 90, "SQL Server" 1, and any other driver 0.
  const std::string upper = AsciiUpper(TrimSpaces(name));
  constexpr std::string_view kOdbcDriver = "ODBC DRIVER ";
  constexpr std::string_view kForSqlServer = " FOR SQL SERVER";
  // The size test demands at least one character between prefix and suffix, so the middle cannot
  // be empty.
  if (StartsWith(upper, kOdbcDriver) && upper.size() > kOdbcDriver.size() + kForSqlServer.size() &&
      upper.ends_with(kForSqlServer)) {
    const std::string_view number = std::string_view(upper).substr(
        kOdbcDriver.size(), upper.size() - kOdbcDriver.size() - kForSqlServer.size());
    if (IsDigits(number)) return 1000 + Number(number);
  }
  constexpr std::string_view kNativeClient = "SQL SERVER NATIVE CLIENT ";
  if (StartsWith(upper, kNativeClient)) {
    std::string_view version = std::string_view(upper).substr(kNativeClient.size());
    // Keeps only the major version, "11.0" becoming "11".
    version = version.substr(0, version.find('.'));
    if (IsDigits(version)) return 100 + Number(version);
  }
  if (upper == "SQL NATIVE CLIENT") return 90;
  if (upper == "SQL SERVER") return 1;
  return 0;
}

int OdbcDriverNumber(const std::string& driver) {
  const int rank = DriverRank(driver);
  // Only "ODBC Driver N" names have a number; a Native Client or the old driver gives 0 and so
  // counts as older than 18 below.
  return rank >= 1000 ? rank - 1000 : 0;
}

bool IsTrue(std::string_view value) {
  const std::string upper = AsciiUpper(TrimSpaces(value));
  // "SSPI" counts as true, since that is how Integrated Security asks for a Windows login.
  return upper == "TRUE" || upper == "YES" || upper == "SSPI";
}

bool IsFalse(std::string_view value) {
  // A value that is neither true nor false, empty included, leaves the choice to the default
  // branches in SqlServerString.
  const std::string upper = AsciiUpper(TrimSpaces(value));
  return upper == "FALSE" || upper == "NO";
}

// "SQLOLEDB.1" names the same provider as "SQLOLEDB".
std::string ProviderName(const std::string& provider) {
  // "sqloledb.1" becomes "SQLOLEDB"; a suffix that is not all digits, such as "X.a", is kept.
  std::string name = AsciiUpper(TrimSpaces(provider));
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && IsDigits(std::string_view(name).substr(dot + 1))) name.resize(dot);
  return name;
}

bool IsSqlServerProvider(const std::string& name) {
  // The prefix tests take versioned names such as SQLNCLI11 and MSOLEDBSQL19.
  return name == "SQLOLEDB" || StartsWith(name, "SQLNCLI") || StartsWith(name, "MSOLEDBSQL");
}

// MSOLEDBSQL19 and later encrypt unless told otherwise; the older providers never did.
bool ProviderEncryptsByDefault(const std::string& name) {
  if (!StartsWith(name, "MSOLEDBSQL")) return false;
  // Skips the 10 letters of "MSOLEDBSQL": "MSOLEDBSQL19" gives 19 and encrypts by default, while
  // "MSOLEDBSQL" alone gives an empty version and does not.
  const std::string_view version = std::string_view(name).substr(10);
  return IsDigits(version) && Number(version) >= 19;
}

void Append(std::string& odbc, std::string_view key, const std::string& value) {
  // A separator is added only when needed, so a passed-on string ending in ";" gets no empty part.
  if (!odbc.empty() && odbc.back() != ';') odbc += ';';
  odbc += key;
  odbc += '=';
  odbc += OdbcValue(value);
}

std::string SqlServerString(const std::vector<ConnectionProperty>& properties,
                            const std::string& provider, const DriverList& installedDrivers) {
  // The driver list is asked for only here; an empty DriverList counts as no drivers and leads to
  // the error below.
  const std::string driver = NewestSqlServerDriver(installedDrivers ? installedDrivers()
                                                                    : std::vector<std::string>{});
  if (driver.empty()) {
    throw std::runtime_error("No SQL Server ODBC driver is installed for the OLE DB provider \"" +
                             provider + "\"");
  }
  std::string odbc = "DRIVER={" + driver + "}";
  // SERVER is written even when Data Source is empty; DATABASE only when given.
  Append(odbc, "SERVER", PropertyValue(properties, "Data Source"));
  const std::string database = PropertyValue(properties, "Initial Catalog");
  if (!database.empty()) Append(odbc, "DATABASE", database);
  if (IsTrue(PropertyValue(properties, "Integrated Security")) ||
      IsTrue(PropertyValue(properties, "Trusted_Connection"))) {
    // A trusted login leaves out UID and PWD even when the properties hold them.
    odbc += ";Trusted_Connection=Yes";
  } else {
    const std::string user = PropertyValue(properties, "User ID");
    const std::string password = PropertyValue(properties, "Password");
    if (!user.empty()) Append(odbc, "UID", user);
    if (!password.empty()) Append(odbc, "PWD", password);
  }
  const std::string encryption = PropertyValue(properties, "Use Encryption for Data");
  // Example: SQLOLEDB with ODBC Driver 18 and no encryption property adds Encrypt=No; MSOLEDBSQL19
  // in the same case adds nothing, leaving the driver's default.
  if (IsTrue(encryption)) {
    odbc += ";Encrypt=Yes";
  } else if (IsFalse(encryption) ||
             (encryption.empty() && OdbcDriverNumber(driver) >= 18 &&
              !ProviderEncryptsByDefault(ProviderName(provider)))) {
    // Drivers from 18 on encrypt by default; a data link written for an older provider expects a
    // server without a trusted certificate to be reachable.
    odbc += ";Encrypt=No";
  }
  // Only a true value writes the key; otherwise the driver's default stands.
  if (IsTrue(PropertyValue(properties, "Trust Server Certificate")))
    odbc += ";TrustServerCertificate=Yes";
  const std::string application = PropertyValue(properties, "Application Name");
  if (!application.empty()) Append(odbc, "APP", application);
  const std::string workstation = PropertyValue(properties, "Workstation ID");
  if (!workstation.empty()) Append(odbc, "WSID", workstation);
  return odbc;
}

// Whether an ODBC connection string names a key (letter case ignored; braced values skipped).
bool HasOdbcKey(std::string_view odbc, std::string_view key) {
  const std::string wanted = AsciiUpper(key);
  size_t i = 0;
  // Walks key=value parts: in "DSN=x;PWD={a;UID=b}" the key UID is not found, because the braced
  // password is skipped whole.
  while (i < odbc.size()) {
    const size_t equals = odbc.find('=', i);
    // A last part with no "=" ends the search.
    if (equals == std::string_view::npos) return false;
    if (AsciiUpper(TrimSpaces(odbc.substr(i, equals - i))) == wanted) return true;
    size_t j = equals + 1;
    while (j < odbc.size() && IsSpace(odbc[j])) ++j;
    if (j < odbc.size() && odbc[j] == '{') {  // a braced value may hold ";", and "}}" is a "}"
      for (++j; j < odbc.size(); ++j) {
        if (odbc[j] != '}') continue;
        if (j + 1 < odbc.size() && odbc[j + 1] == '}') {
          ++j;
          continue;
        }
        break;
      }
    }
    // After a braced value the search for ";" starts at the closing brace, so semicolons inside
    // are skipped; an unclosed brace runs to the end and ends the search.
    const size_t semicolon = odbc.find(';', j);
    if (semicolon == std::string_view::npos) return false;
    i = semicolon + 1;
  }
  return false;
}

std::string OdbcOverOleDbString(const std::vector<ConnectionProperty>& properties) {
  std::string odbc = PropertyValue(properties, "Extended Properties");
  // Blank extended properties count as absent, and only then is a DSN built from Data Source.
  if (TrimSpaces(odbc).empty()) {
    const std::string dsn = PropertyValue(properties, "Data Source");
    if (dsn.empty()) {
      throw std::runtime_error(
          "The OLE DB provider \"MSDASQL\" needs a data source or extended properties");
    }
    odbc = "DSN=" + OdbcValue(dsn);
  }
  // A login written in the passed-on part is the one meant, and stays the only one: drivers
  // differ in which of two UID keys they take (psqlODBC takes the last).
  if (HasOdbcKey(odbc, "UID") || HasOdbcKey(odbc, "PWD")) return odbc;
  const std::string user = PropertyValue(properties, "User ID");
  const std::string password = PropertyValue(properties, "Password");
  if (!user.empty()) Append(odbc, "UID", user);
  if (!password.empty()) Append(odbc, "PWD", password);
  return odbc;
}

}  // namespace

std::vector<ConnectionProperty> ParseOleDbString(std::string_view text) {
  std::vector<ConnectionProperty> properties;
  size_t i = 0;
  while (i < text.size()) {
    const size_t equals = text.find('=', i);
    const size_t semicolon = text.find(';', i);
    // A part with no "=" before the next ";" is allowed only when blank, as in "a=1;;b=2" or a
    // trailing ";".
    if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
      const size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
      if (!TrimSpaces(text.substr(i, end - i)).empty()) {
        // Not shown: such a part may be the rest of a password that held ";".
        throw std::runtime_error("Invalid connection string: a part after \"" +
                                 (properties.empty() ? std::string("the start")
                                                     : properties.back().key) +
                                 "\" has no \"=\"");
      }
      // end + 1 may pass the text's size, which ends the loop.
      i = end + 1;
      continue;
    }
    ConnectionProperty property;
    // Keys are kept as written, an empty key and repeated keys included; PropertyValue later takes
    // the first.
    property.key = std::string(TrimSpaces(text.substr(i, equals - i)));
    i = equals + 1;
    while (i < text.size() && IsSpace(text[i])) ++i;
    // A quote opens a quoted value only as its first non-blank character; a quote further on is
    // kept as text.
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      const char quote = text[i++];
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == quote) {
          // A doubled quote yields one: Password="a""b" gives a"b.
          if (i + 1 < text.size() && text[i + 1] == quote) {
            property.value += quote;
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        property.value += text[i++];
      }
      if (!closed) {
        throw std::runtime_error("Invalid connection string: the value of \"" + property.key +
                                 "\" has no closing quote");
      }
      while (i < text.size() && IsSpace(text[i])) ++i;
      // After the closing quote only blanks may come before the ";".
      if (i < text.size() && text[i] != ';') {
        throw std::runtime_error("Invalid connection string: text after the quoted value of \"" +
                                 property.key + "\"");
      }
      ++i;
    } else {
      const size_t end = text.find(';', i);
      const size_t stop = end == std::string_view::npos ? text.size() : end;
      // An unquoted value ends at the next ";" and is trimmed, so it can never hold a ";".
      property.value = std::string(TrimSpaces(text.substr(i, stop - i)));
      i = stop + 1;
    }
    properties.push_back(std::move(property));
  }
  return properties;
}

std::string PropertyValue(const std::vector<ConnectionProperty>& properties, std::string_view key) {
  const std::string wanted = AsciiUpper(key);
  for (const ConnectionProperty& property : properties)
    if (AsciiUpper(property.key) == wanted) return property.value;
  return {};
}

std::string NewestSqlServerDriver(const std::vector<std::string>& installedDrivers) {
  std::string best;
  int bestRank = 0;
  for (const std::string& driver : installedDrivers) {
    const int rank = DriverRank(driver);
    // Strict comparison keeps the earlier driver on a tie, and rank-0 drivers are never picked, so
    // the result stays empty when none ranks.
    if (rank > bestRank) {
      bestRank = rank;
      best = driver;
    }
  }
  return best;
}

std::string OleDbValue(const std::string& value) {
  // Quoting only with double quotes means a single quote inside need not be doubled: it's becomes
  // "it's", and a"b becomes "a""b".
  const bool plain = value.find_first_of(";\"'") == std::string::npos &&
                     (value.empty() || (!IsSpace(value.front()) && !IsSpace(value.back())));
  if (plain) return value;
  std::string quoted = "\"";
  for (char c : value) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

namespace {

// Where the value that starts at `at` ends: after its closing quote when it is quoted (a doubled
// quote stands for one), else at the next ";" or the end. The unquoted value goes to `value`.
size_t LoginValueEnd(const std::string& text, size_t at, std::string& value) {
  // An unclosed quote returns the text's end with what was read so far.
  value.clear();
  if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
    const char quote = text[at];
    size_t i = at + 1;
    for (; i < text.size(); ++i) {
      if (text[i] != quote) {
        value += text[i];
      } else if (i + 1 < text.size() && text[i + 1] == quote) {
        value += quote;
        ++i;
      } else {
        return i + 1;
      }
    }
    return i;
  }
  // min turns a missing ";" (npos) into the text's end.
  const size_t end = std::min(text.find(';', at), text.size());
  value = text.substr(at, end - at);
  return end;
}

}  // namespace

std::string GetLoginValue(const std::string& text, const std::string& key) {
  // The key is found by exact, case-sensitive search for its first occurrence, and the value
  // starts at the very next character.
  const size_t at = text.find(key);
  if (at == std::string::npos) return {};
  std::string value;
  LoginValueEnd(text, at + key.size(), value);
  return value;
}

void SetLoginValue(std::string& text, const std::string& key, const std::string& value) {
  const size_t at = text.find(key);
  if (at == std::string::npos) {
    // A missing key is appended behind ";" with its value quoted when needed; an empty value adds
    // nothing.
    if (!value.empty()) text += ";" + key + OleDbValue(value);
    return;
  }
  std::string old;
  const size_t end = LoginValueEnd(text, at + key.size(), old);
  // Only the old value's span is replaced; the text after it, its ";" included, stays.
  text = text.substr(0, at) + key + OleDbValue(value) + text.substr(end);
}

std::string OdbcValue(const std::string& value) {
  // Braces are used for ";", "{", "}" or blanks at the ends, and a "}" inside is doubled: a}b
  // becomes {a}}b}.
  const bool plain = value.find_first_of(";{}") == std::string::npos &&
                     (value.empty() || (!IsSpace(value.front()) && !IsSpace(value.back())));
  if (plain) return value;
  std::string braced = "{";
  for (char c : value) {
    braced += c;
    if (c == '}') braced += '}';
  }
  return braced + "}";
}

std::string OdbcConnectionString(const std::string& oledb, const DriverList& installedDrivers) {
  // Eight characters cover the longest prefix, "FILEDSN=".
  const std::string start = AsciiUpper(TrimSpaces(oledb).substr(0, 8));
  if (StartsWith(start, "DRIVER=") || StartsWith(start, "DSN=") || StartsWith(start, "FILEDSN="))
    return oledb;
  const std::vector<ConnectionProperty> properties = ParseOleDbString(oledb);
  const std::string provider = PropertyValue(properties, "Provider");
  const std::string name = ProviderName(provider);
  if (name.empty()) throw std::runtime_error("The connection string names no OLE DB provider");
  // The provider is matched without any trailing ".n" version, but the error messages name it as
  // written.
  if (IsSqlServerProvider(name)) return SqlServerString(properties, provider, installedDrivers);
  if (name == "MSDASQL") return OdbcOverOleDbString(properties);
  throw std::runtime_error("The OLE DB provider \"" + provider +
                           "\" is not supported; use a SQL Server provider or MSDASQL");
}

}  // namespace dbtools
