# SPDX-License-Identifier: GPL-3.0-or-later
# snapvale-annotate FILE: the annotation window on its own, for trying it without the tray.
add_executable(snapvale-annotate ${CMAKE_CURRENT_LIST_DIR}/annotate_main.cpp)
target_link_libraries(snapvale-annotate PRIVATE snapvale_editor snapvale_resources
                      snapvale_platform_x11)
target_compile_definitions(snapvale-annotate PRIVATE SNAPVALE_VERSION="${PROJECT_VERSION}")
install(TARGETS snapvale-annotate RUNTIME DESTINATION bin)
