# SPDX-License-Identifier: GPL-3.0-or-later
#
# snapvale_add_test(NAME <name> SOURCES <files...> LIBS <targets...>
#                   [DISPLAY] [TIMEOUT <seconds>] [LABELS <labels...>] [WRAPPER <command...>])
#
# Registers a Qt Test executable with CTest. DISPLAY marks a test that needs the X server the
# test command starts (scripts/test.sh); such tests run one at a time because they share the
# screen, pointer, keyboard grabs and clipboard. Other tests run with the offscreen platform.
# WRAPPER runs the test through a command (a private session bus, say).
function(snapvale_add_test)
    cmake_parse_arguments(T "DISPLAY" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;WRAPPER" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    target_compile_definitions(${T_NAME} PRIVATE
        SNAPVALE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        SNAPVALE_BINARY_DIR="${PROJECT_BINARY_DIR}")
    add_test(NAME ${T_NAME} COMMAND ${T_WRAPPER} $<TARGET_FILE:${T_NAME}>)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(labels ${T_LABELS})
    if(T_DISPLAY)
        list(APPEND labels display)
        set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL ON)
    else()
        set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}")
endfunction()
