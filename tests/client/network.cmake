# SPDX-License-Identifier: GPL-3.0-or-later
# The client's network environment: proxy sources, a real forward proxy, sleep and resume.
snapvale_add_test(NAME tst_proxysource SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_proxysource.cpp
                  LIBS snapvale_client TIMEOUT 60)
snapvale_add_test(NAME tst_proxy SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_proxy.cpp
                  LIBS snapvale_client snapvale_testservice TIMEOUT 180)
snapvale_add_test(NAME tst_power SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_power.cpp
                  LIBS snapvale_client snapvale_app snapvale_testservice TIMEOUT 180)
snapvale_add_test(NAME tst_tlserrors SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tlserrors.cpp
                  LIBS snapvale_client snapvale_testservice TIMEOUT 180)
