# Installation as a desktop program: the program in bin/, the files it reads (layout files, the web
# folder, the user guide, the shipped packages) in share/quillhaven/, where sys_find_path looks for
# them from bin/, and a desktop entry and an icon in their XDG places.
install(TARGETS quillhaven RUNTIME DESTINATION bin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION share/quillhaven PATTERN desktop EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/quillhaven.svg DESTINATION share/icons/hicolor/scalable/apps)

# The desktop entry names the program by its full path, which is known only when installing
# (cmake --install --prefix), so it is written then.
install(CODE "set(QH_DESKTOP_IN \"${CMAKE_SOURCE_DIR}/resources/desktop/quillhaven.desktop.in\")
set(QH_DESKTOP_OUT \"${CMAKE_BINARY_DIR}/desktop/quillhaven.desktop\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_desktop.cmake)
