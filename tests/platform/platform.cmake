# SPDX-License-Identifier: GPL-3.0-or-later
snapvale_add_test(NAME tst_userprivatedir SOURCES tst_userprivatedir.cpp LIBS snapvale_platform)
snapvale_add_test(NAME tst_powerevents SOURCES tst_powerevents.cpp LIBS snapvale_platform)
# Frames of the screen through MIT-SHM and through GetImage replies.
snapvale_add_test(NAME tst_screenframesource SOURCES tst_screenframesource.cpp
    LIBS snapvale_platform_x11 Qt5::Widgets DISPLAY TIMEOUT 60)
# Message windows and tool tips that show outside text as written.
snapvale_add_test(NAME tst_plaintext SOURCES tst_plaintext.cpp LIBS snapvale_platform
    DISPLAY TIMEOUT 60)
# Writing a new file whole under a free name, and knowing whether a file is still the one read.
snapvale_add_test(NAME tst_newfilewriter SOURCES tst_newfilewriter.cpp LIBS snapvale_platform)
snapvale_add_test(NAME tst_filestamp SOURCES tst_filestamp.cpp LIBS snapvale_platform)
# What a TCP socket queues beyond its peer's window.
snapvale_add_test(NAME tst_tcpsendqueue SOURCES tst_tcpsendqueue.cpp LIBS snapvale_platform)
# Nagle off on the process's own connections to one port.
snapvale_add_test(NAME tst_tcpnodelay SOURCES tst_tcpnodelay.cpp LIBS snapvale_platform)
