// Start-up wiring of the content subsystem.
#pragma once

// Installs the hooks through which the store reaches the content subsystem: its template check on
// save and its reading of templated-note text. Start-up calls it once, before the first item is
// loaded.
void content_init();
