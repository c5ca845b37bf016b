# SPDX-License-Identifier: GPL-3.0-or-later
snapvale_add_test(NAME tst_launchmessage SOURCES tst_launchmessage.cpp LIBS snapvale_platform)
snapvale_add_test(NAME tst_autostartentry SOURCES tst_autostartentry.cpp LIBS snapvale_platform)
# The plain core beside the Qt classes that wrap it: both must read and write alike.
snapvale_add_test(NAME tst_launchcore SOURCES tst_launchcore.cpp CommandLineRows.h
                  LIBS snapvale_platform_launch)
