#pragma once
#include "fakes/test_databases.h"

namespace fakes {

// Creates every table of the journal schema fixture (tools/schema) in the database.
void LoadJournalSchema(TestDatabase& db);

}  // namespace fakes
