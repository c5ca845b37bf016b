# SPDX-License-Identifier: GPL-3.0-or-later
snapvale_add_test(NAME tst_grabbing SOURCES tst_grabbing.cpp UserInput.h
    LIBS snapvale_capture snapvale_resources DISPLAY TIMEOUT 120)
snapvale_add_test(NAME tst_regionselect SOURCES tst_regionselect.cpp UserInput.h
    LIBS snapvale_capture snapvale_resources DISPLAY TIMEOUT 180)
# Starts its own two-monitor X server (Xephyr) inside the test display.
snapvale_add_test(NAME tst_multiscreen SOURCES tst_multiscreen.cpp UserInput.h
    LIBS snapvale_capture snapvale_resources DISPLAY TIMEOUT 120)
