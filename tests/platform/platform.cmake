# SPDX-License-Identifier: GPL-3.0-or-later
snapvale_add_test(NAME tst_userprivatedir SOURCES tst_userprivatedir.cpp LIBS snapvale_platform)
snapvale_add_test(NAME tst_powerevents SOURCES tst_powerevents.cpp LIBS snapvale_platform)
