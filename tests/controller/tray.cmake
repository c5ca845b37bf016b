# SPDX-License-Identifier: GPL-3.0-or-later
snapvale_add_test(NAME tst_traycontroller SOURCES tst_traycontroller.cpp ControllerFixture.h
                  LIBS snapvale_controller snapvale_resources snapvale_testservice
                       snapvale_testnotifications snapvale_testdrag
                  DISPLAY TIMEOUT 300)
snapvale_add_test(NAME tst_preferenceswindow SOURCES tst_preferenceswindow.cpp ControllerFixture.h
                  LIBS snapvale_controller snapvale_resources snapvale_testservice
                       snapvale_testnotifications
                  DISPLAY TIMEOUT 180)
