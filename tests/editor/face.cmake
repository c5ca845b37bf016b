# SPDX-License-Identifier: GPL-3.0-or-later
# How the window looks on a small capture: the whole toolbar and title, the picture in the
# middle, the zoom shown and typed, large enough colour swatches, and questions whose buttons
# show what they do.
snapvale_add_test(NAME tst_EditorFace SOURCES tst_EditorFace.cpp EditorWindowHarness.h
                  LIBS snapvale_editor snapvale_resources DISPLAY TIMEOUT 120)
