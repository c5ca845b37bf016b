# SPDX-License-Identifier: GPL-3.0-or-later
# The upload queue, its request and body device, and the share link.
snapvale_add_test(NAME tst_uploadrequest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uploadrequest.cpp
                  LIBS snapvale_client TIMEOUT 60)
snapvale_add_test(NAME tst_qupfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qupfile.cpp
                  LIBS snapvale_client TIMEOUT 60)
snapvale_add_test(NAME tst_upload SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_upload.cpp
                  LIBS snapvale_client snapvale_testservice TIMEOUT 240)
# The service stores the whole gibibyte: seconds on an idle machine, longer on a busy one.
snapvale_add_test(NAME tst_bigupload SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_bigupload.cpp
                  LIBS snapvale_client snapvale_testservice TIMEOUT 600)
snapvale_add_test(NAME tst_uploadreply SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_uploadreply.cpp
                  LIBS snapvale_client snapvale_testservice TIMEOUT 120)
