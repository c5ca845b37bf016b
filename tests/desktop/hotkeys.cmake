# SPDX-License-Identifier: GPL-3.0-or-later
# A second X client that holds a key combination, for the refusal tests.
pkg_check_modules(SNAPVALE_TEST_XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(keygrabber keygrabber_main.cpp)
target_link_libraries(keygrabber PRIVATE PkgConfig::SNAPVALE_TEST_XCB)

snapvale_add_test(NAME tst_globalshortcut SOURCES tst_globalshortcut.cpp KeyGrabber.h
    LIBS snapvale_desktop PkgConfig::SNAPVALE_TEST_XCB Qt5::X11Extras DISPLAY TIMEOUT 120)
snapvale_add_test(NAME tst_keysequencewidget SOURCES tst_keysequencewidget.cpp
    LIBS snapvale_desktop DISPLAY TIMEOUT 120)
snapvale_add_test(NAME tst_hotkeyediting SOURCES tst_hotkeyediting.cpp KeyGrabber.h
    LIBS snapvale_desktop DISPLAY TIMEOUT 120)
foreach(test tst_globalshortcut tst_hotkeyediting)
    target_compile_definitions(${test} PRIVATE KEYGRABBER_PATH="$<TARGET_FILE:keygrabber>")
    add_dependencies(${test} keygrabber)
endforeach()
# Without an X server (offscreen platform).
snapvale_add_test(NAME tst_hotkeysnoserver SOURCES tst_hotkeysnoserver.cpp LIBS snapvale_desktop)
