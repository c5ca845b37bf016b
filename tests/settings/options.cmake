# SPDX-License-Identifier: GPL-3.0-or-later
snapvale_add_test(NAME tst_options SOURCES tst_options.cpp LIBS snapvale_settings)
