#pragma once
// velmora_contains(hay, needle): 1 when needle occurs in hay, byte for byte, else 0; NULL when
// either is NULL. For UTF-8 text a byte match is a character match (no character's bytes begin
// inside another's), so it answers what instr(hay, needle) > 0 answers, with the C library's
// substring search instead of SQLite's comparison at every character: on the stress set's two
// hundred thousand customers 68 ms of instr become a few.
// It lives on the connection only: no stored schema (trigger, index, view) may use it, so the
// file stays readable by any SQLite.
struct sqlite3;

namespace velmora::database {

// Answers SQLite's result code.
int registerTextContains(sqlite3* db);

}  // namespace velmora::database
