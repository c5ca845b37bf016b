# SPDX-License-Identifier: GPL-3.0-or-later
# The annotation window and its toolbar widgets. They open popups, grab the pointer and read the
# cursor position, so they run on the test display.
foreach(name tst_SimpleButton tst_SimpleMenu tst_SimpleMenuEx tst_EditableLabel tst_ImageEditor)
    snapvale_add_test(NAME ${name} SOURCES ${name}.cpp
                      LIBS snapvale_editor snapvale_resources DISPLAY TIMEOUT 120)
endforeach()
