# SPDX-License-Identifier: GPL-3.0-or-later
# Deciding on plain images: which grabs are refused, and where the screens lie in a picture of
# the whole layout.
snapvale_add_test(NAME tst_blackpicture SOURCES tst_blackpicture.cpp LIBS snapvale_capture)
snapvale_add_test(NAME tst_picturelayout SOURCES tst_picturelayout.cpp LIBS snapvale_capture)
