# SPDX-License-Identifier: GPL-3.0-or-later
# Message windows: second launches with files the program cannot take, through the real
# single-instance socket; outside text in every window shown as written.
snapvale_add_test(NAME tst_secondlaunchfaults SOURCES tst_secondlaunchfaults.cpp
                  ControllerFixture.h
                  LIBS snapvale_controller snapvale_resources snapvale_testservice
                       snapvale_testnotifications
                  DISPLAY TIMEOUT 300)
snapvale_add_test(NAME tst_messagewindows SOURCES tst_messagewindows.cpp ControllerFixture.h
                  LIBS snapvale_controller snapvale_resources snapvale_testservice
                       snapvale_testnotifications
                  DISPLAY TIMEOUT 180)
