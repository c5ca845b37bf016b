# SPDX-License-Identifier: GPL-3.0-or-later
# Desktop notices through a recording notification service on the test command's session bus
# (run alone: the service's name is one for the whole bus).
snapvale_add_test(NAME tst_desktopnotifications SOURCES tst_desktopnotifications.cpp
    LIBS snapvale_platform snapvale_testnotifications DISPLAY TIMEOUT 180)
