// The open database file as the page layer sees it: the stream and its path, and the record index
// that the file level keeps in step with every page written.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct tDB_PAGE;

FILE* db_file();  // the open stream (NULL when closed)
const std::string& db_path();
void db_index_note_write(const tDB_PAGE& page);
void db_index_forget(int32_t n);  // read the page's entry from the file again
