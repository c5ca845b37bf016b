# SPDX-License-Identifier: GPL-3.0-or-later
snapvale_add_test(NAME tst_controllerdecisions SOURCES tst_controllerdecisions.cpp
                  LIBS snapvale_controller)
snapvale_add_test(NAME tst_uploadledger SOURCES tst_uploadledger.cpp LIBS snapvale_controller)
snapvale_add_test(NAME tst_traydecisions SOURCES tst_traydecisions.cpp LIBS snapvale_controller)
