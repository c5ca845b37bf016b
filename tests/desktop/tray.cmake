# SPDX-License-Identifier: GPL-3.0-or-later
# The tray icon and the drop window over it, with the tray host and the private session bus of
# the test command.
snapvale_add_test(NAME tst_systemtrayicon SOURCES tst_systemtrayicon.cpp
    LIBS snapvale_desktop snapvale_testnotifications DISPLAY TIMEOUT 120)
snapvale_add_test(NAME tst_droptargetsystray SOURCES tst_droptargetsystray.cpp
    LIBS snapvale_desktop snapvale_testdrag DISPLAY TIMEOUT 180)
