# SPDX-License-Identifier: GPL-3.0-or-later
# Choosing how the screen is read, and reading what a Wayland compositor tells.
snapvale_add_test(NAME tst_screenbackend SOURCES tst_screenbackend.cpp LIBS snapvale_platform)
snapvale_add_test(NAME tst_swaytree SOURCES tst_swaytree.cpp LIBS snapvale_platform_wayland)
snapvale_add_test(NAME tst_keybindingplan SOURCES tst_keybindingplan.cpp LIBS snapvale_platform)
# The clipboard for links and pictures: wl-copy in a Wayland session, the toolkit otherwise.
snapvale_add_test(NAME tst_sessionclipboard SOURCES tst_sessionclipboard.cpp
    LIBS snapvale_platform Qt5::Widgets DISPLAY TIMEOUT 60)
snapvale_add_test(NAME tst_streamregion SOURCES tst_streamregion.cpp
                  LIBS snapvale_platform_pipewire)
