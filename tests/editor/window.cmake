# SPDX-License-Identifier: GPL-3.0-or-later
# The annotation window and its toolbar widgets. They open popups, grab the pointer and read the
# cursor position, so they run on the test display.
foreach(name tst_SimpleButton tst_SimpleMenu tst_SimpleMenuEx tst_EditableLabel tst_ImageEditor)
    snapvale_add_test(NAME ${name} SOURCES ${name}.cpp
                      LIBS snapvale_editor snapvale_resources DISPLAY TIMEOUT 120)
endforeach()

# Not a test: draws a few annotations and writes a picture of the window for the documentation
# (scripts/screenshot-editor.sh).
add_executable(editor_screenshot editor_screenshot.cpp)
target_link_libraries(editor_screenshot PRIVATE snapvale_editor snapvale_resources Qt5::Test)

# The snapvale-annotate entry point, run as a separate program.
snapvale_add_test(NAME tst_AnnotateCommand SOURCES tst_AnnotateCommand.cpp
                  LIBS Qt5::Gui DISPLAY TIMEOUT 120)
add_dependencies(tst_AnnotateCommand snapvale-annotate)

# Undo and redo, the window's keys and zoom, and saving without losing a file, each through
# the real window.
foreach(name tst_EditorHistory tst_EditorKeys tst_EditorSaving tst_EditorSaveFailure)
    snapvale_add_test(NAME ${name} SOURCES ${name}.cpp EditorWindowHarness.h
                      LIBS snapvale_editor snapvale_resources DISPLAY TIMEOUT 180)
endforeach()
