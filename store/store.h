// The object store as a whole: its start-up in the order every caller relies on.
#pragma once

// db_init, then every item type's module (notes, folders, books, to-dos, day entries, habits,
// anniversaries), so each type is registered before the database file is opened and read.
void store_init();
