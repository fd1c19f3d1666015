// The application-data folder: "$APPDATA/QuillQX", else "$XDG_DATA_HOME/QuillQX"
// (default ~/.local/share/QuillQX). Paths use '/'.
#pragma once
#include <string>

void appdata_init();                 // sets the folder and creates it when missing
const std::string* appdata_getdir(); // NULL (and a log line) before appdata_init
// First start: copies the shipped "dlc" folder (core and user packages) into the application-data
// folder when it has none. 1 when copied, 0 when one exists already, -1 on failure (logged).
int appdata_install_dlc(const std::string& source);
