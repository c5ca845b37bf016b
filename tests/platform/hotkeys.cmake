# SPDX-License-Identifier: GPL-3.0-or-later
snapvale_add_test(NAME tst_hotkeykeytable SOURCES tst_hotkeykeytable.cpp LIBS snapvale_platform_x11)
