# SPDX-License-Identifier: GPL-3.0-or-later
# The capture PNG writer, read back by Qt and by ImageMagick and checked by pngcheck.
snapvale_add_test(NAME tst_pngencoder SOURCES tst_pngencoder.cpp LIBS snapvale_services Qt5::Gui
                  TIMEOUT 300)
# Blocks deflated on every core, with one strategy or the smaller of two.
snapvale_add_test(NAME tst_deflateblockqueue SOURCES tst_deflateblockqueue.cpp LIBS snapvale_services
                  TIMEOUT 120)
