# SPDX-License-Identifier: GPL-3.0-or-later
# The credential cipher: Blowfish, the value operations, the machine key and random texts.
snapvale_add_test(NAME tst_blowfish SOURCES tst_blowfish.cpp LIBS snapvale_client TIMEOUT 60)
snapvale_add_test(NAME tst_credentialcipher SOURCES tst_credentialcipher.cpp
                  LIBS snapvale_client TIMEOUT 60)
snapvale_add_test(NAME tst_machinekey SOURCES tst_machinekey.cpp LIBS snapvale_client TIMEOUT 60)
snapvale_add_test(NAME tst_randomtext SOURCES tst_randomtext.cpp LIBS snapvale_client TIMEOUT 60)

# Against an independent implementation. Debian's pycryptodome belongs to the system's Python,
# which may not be the first python3 on the PATH.
add_executable(cipher_probe ${CMAKE_CURRENT_LIST_DIR}/cipher_probe.cpp)
target_link_libraries(cipher_probe PRIVATE snapvale_client)
find_program(SNAPVALE_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(SNAPVALE_SYSTEM_PYTHON3 python3)
add_test(NAME tst_cipher_reference
         COMMAND ${SNAPVALE_SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/tst_cipher_reference.py
                 $<TARGET_FILE:cipher_probe> ${PROJECT_SOURCE_DIR}/client/Blowfish.cpp)
set_tests_properties(tst_cipher_reference PROPERTIES TIMEOUT 120 LABELS cipher
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
