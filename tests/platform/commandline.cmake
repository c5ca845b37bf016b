# SPDX-License-Identifier: GPL-3.0-or-later
snapvale_add_test(NAME tst_commandline SOURCES tst_commandline.cpp CommandLineRows.h
                  LIBS snapvale_platform)
