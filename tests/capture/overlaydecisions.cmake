# SPDX-License-Identifier: GPL-3.0-or-later
# The region overlay's decisions on plain values: where its label and magnifier go, what the
# arrow keys do to the selection, what a double-click on a window selects.
snapvale_add_test(NAME tst_overlayplacement SOURCES tst_overlayplacement.cpp LIBS snapvale_capture)
snapvale_add_test(NAME tst_selectionnudge SOURCES tst_selectionnudge.cpp LIBS snapvale_capture)
snapvale_add_test(NAME tst_windowpickrect SOURCES tst_windowpickrect.cpp LIBS snapvale_capture)
