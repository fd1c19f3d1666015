# Runs at install time: writes the desktop entry with the installed program's path and installs it.
file(READ "${QH_DESKTOP_IN}" entry)
string(REPLACE "@QH_EXEC@" "${CMAKE_INSTALL_PREFIX}/bin/quillhaven" entry "${entry}")
file(WRITE "${QH_DESKTOP_OUT}" "${entry}")
file(INSTALL "${QH_DESKTOP_OUT}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
