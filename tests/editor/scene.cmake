# SPDX-License-Identifier: GPL-3.0-or-later
# The annotation scene driven through a real view, and the annotation items on their own.
snapvale_add_test(NAME tst_imageeditorscene SOURCES tst_imageeditorscene.cpp
                  LIBS snapvale_editor snapvale_resources DISPLAY TIMEOUT 120)
snapvale_add_test(NAME tst_annotationitems SOURCES tst_annotationitems.cpp
                  LIBS snapvale_editor snapvale_resources TIMEOUT 120)
