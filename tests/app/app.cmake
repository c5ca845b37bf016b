# SPDX-License-Identifier: GPL-3.0-or-later
add_executable(logprobe logprobe_main.cpp)
target_link_libraries(logprobe PRIVATE snapvale_platform)

snapvale_add_test(NAME tst_loghandler SOURCES tst_loghandler.cpp LIBS Qt5::Core)
target_compile_definitions(tst_loghandler PRIVATE LOGPROBE_PATH="$<TARGET_FILE:logprobe>")
add_dependencies(tst_loghandler logprobe)

snapvale_add_test(NAME tst_singleinstance SOURCES tst_singleinstance.cpp LIBS Qt5::Core)
target_compile_definitions(tst_singleinstance PRIVATE SNAPVALE_PATH="$<TARGET_FILE:snapvale>"
    SNAPVALE_PROGRAM_PATH="$<TARGET_FILE:snapvale_program>")
add_dependencies(tst_singleinstance snapvale)

snapvale_add_test(NAME tst_migration SOURCES tst_migration.cpp LIBS snapvale_app)

# The command hands over by itself, without Qt, what the program would send.
snapvale_add_test(NAME tst_launcherhandover SOURCES tst_launcherhandover.cpp
                  LIBS snapvale_platform_launch)
target_compile_definitions(tst_launcherhandover PRIVATE SNAPVALE_PATH="$<TARGET_FILE:snapvale>"
    SNAPVALE_PROGRAM_PATH="$<TARGET_FILE:snapvale_program>")
add_dependencies(tst_launcherhandover snapvale snapvale_program)
