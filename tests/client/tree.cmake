# SPDX-License-Identifier: GPL-3.0-or-later
# The account's folder tree and the upload folder: the tree files on their own, then the client
# against the reference service.
snapvale_add_test(NAME tst_foldertreereader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_foldertreereader.cpp
                  LIBS snapvale_client TIMEOUT 60)
snapvale_add_test(NAME tst_nimnettree SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_nimnettree.cpp
                  LIBS snapvale_client snapvale_testservice TIMEOUT 180)
