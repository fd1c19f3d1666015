// The search benchmark's peer: the same notes, from the same generator, in an SQLite table, with
// the same searches as LIKE queries and the same listing, timed the same way.
#pragma once
#include <string>

// Builds the table in `folder`, prints its lines ("sqlite_<what>") and removes the file; 1 when the
// database could not be made.
int peer_sqlite_run(const std::string& folder, int count);
