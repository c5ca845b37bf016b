# SPDX-License-Identifier: GPL-3.0-or-later
# The service's own code has no Qt; its unit test is a plain executable.
add_executable(multipart_reader_test multipart_reader_test.cpp)
target_link_libraries(multipart_reader_test PRIVATE nimbo_reference_core)
set_target_properties(multipart_reader_test PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
add_test(NAME multipart_reader_test COMMAND multipart_reader_test)
set_tests_properties(multipart_reader_test PROPERTIES TIMEOUT 60 LABELS server)
