# SPDX-License-Identifier: GPL-3.0-or-later
# Every exchange of the reference service over real HTTP and HTTPS, from Python's standard
# library. The certificates come from tests/common (built with snapvale_testservice).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME test_nimbo_reference
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/test_nimbo_reference.py
                 --binary $<TARGET_FILE:nimbo-reference>
                 --certs ${PROJECT_BINARY_DIR}/tests/common/testcert)
set_tests_properties(test_nimbo_reference PROPERTIES TIMEOUT 300 LABELS server)
