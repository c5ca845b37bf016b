# SPDX-License-Identifier: GPL-3.0-or-later
# The upload hotkey's sources: the companion library with its loader, and the office source.
snapvale_add_test(NAME tst_copiedfilelist SOURCES tst_copiedfilelist.cpp LIBS shellutils_core)

# Owns the clipboard with the data its arguments give, as a file manager does after "Copy".
add_executable(clipboardowner clipboardowner_main.cpp)
target_link_libraries(clipboardowner PRIVATE Qt5::Gui)

snapvale_add_test(NAME tst_shellselection SOURCES tst_shellselection.cpp
    LIBS snapvale_desktop DISPLAY TIMEOUT 120)
target_compile_definitions(tst_shellselection PRIVATE
    CLIPBOARDOWNER_PATH="$<TARGET_FILE:clipboardowner>"
    SHELLUTILS_DIR="$<TARGET_FILE_DIR:shellutils>"
    PROGRAM_DIR="$<TARGET_FILE_DIR:snapvale_program>"
    SNAPVALE_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}")
add_dependencies(tst_shellselection clipboardowner shellutils)

snapvale_add_test(NAME tst_officewindowtitle SOURCES tst_officewindowtitle.cpp
    LIBS snapvale_desktop)
snapvale_add_test(NAME tst_libreofficerecentdocuments SOURCES tst_libreofficerecentdocuments.cpp
    LIBS snapvale_desktop)
snapvale_add_test(NAME tst_officedocumentsource SOURCES tst_officedocumentsource.cpp
    LIBS snapvale_desktop DISPLAY TIMEOUT 120)
