# SPDX-License-Identifier: GPL-3.0-or-later
snapvale_add_test(NAME tst_referenceservice SOURCES tst_referenceservice.cpp
                  LIBS snapvale_testservice Qt5::Network TIMEOUT 120)
