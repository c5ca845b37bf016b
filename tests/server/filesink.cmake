# SPDX-License-Identifier: GPL-3.0-or-later
# The service's file sink, alone and fed in place behind the multipart reader; no Qt.
add_executable(file_sink_test file_sink_test.cpp)
target_link_libraries(file_sink_test PRIVATE nimbo_reference_core)
set_target_properties(file_sink_test PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
add_test(NAME file_sink_test COMMAND file_sink_test)
set_tests_properties(file_sink_test PROPERTIES TIMEOUT 60 LABELS server)
