# SPDX-License-Identifier: GPL-3.0-or-later
# The security headers of every answer and how shared files are served, over HTTP and HTTPS;
# then hostile shared files (SVG, HTML) opened in a real headless browser (skipped without chromium, which
# scripts/packages.txt installs).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME test_security_headers
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/test_security_headers.py
                 --binary $<TARGET_FILE:nimbo-reference>
                 --certs ${PROJECT_BINARY_DIR}/tests/common/testcert)
set_tests_properties(test_security_headers PROPERTIES TIMEOUT 300 LABELS server)
add_test(NAME test_shared_files_in_browser
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/test_shared_files_in_browser.py
                 --binary $<TARGET_FILE:nimbo-reference>
                 --certs ${PROJECT_BINARY_DIR}/tests/common/testcert)
set_tests_properties(test_shared_files_in_browser PROPERTIES TIMEOUT 600 LABELS server
                     SKIP_RETURN_CODE 77)
