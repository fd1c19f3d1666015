// A record's tag frames (links, stickers, a habit's tracking, a master's repeat dates, the date a
// moved occurrence was made for) and the packing of the repeat fields into the header words: the
// record side of a page.
#pragma once
#include "store/base.h"
#include "store/db_page.h"

void db_tags_clear(tBASE* rec);  // forgets what frames a record holds, before it is read again
void db_tags_read(const tDB_PAGE& page, tBASE* rec, int depth);
// After the last page is read: an occurrence whose pages hold no date of its own was made for the
// date it is on.
void db_tags_done(tBASE* rec);
// Writes the record's frames from running index `next`; returns the index of the first frame not
// written, or -1 when all are written.
int db_tags_write(tDB_PAGE& page, tBASE* rec, int next, int depth);
void db_repeat_unpack(const tDB_PAGE& page, tBASE* rec);
void db_repeat_pack(tDB_PAGE& page, const tBASE* rec);
