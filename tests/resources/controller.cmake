# SPDX-License-Identifier: GPL-3.0-or-later
# The tray controller's images: every name the controller asks for is compiled in, at its size,
# and the small icons stand out from light and dark panels.
snapvale_add_test(NAME tst_controllerimages SOURCES tst_controllerimages.cpp
                  LIBS snapvale_resources Qt5::Gui)
