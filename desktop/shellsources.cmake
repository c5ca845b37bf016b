# SPDX-License-Identifier: GPL-3.0-or-later
# The upload hotkey's sources: the companion library is found relative to the installed
# executable, and the office source reads the foreground window's title through the X11 layer.
include(GNUInstallDirs)
target_compile_definitions(snapvale_desktop PRIVATE
                           SNAPVALE_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}")
target_link_libraries(snapvale_desktop PUBLIC snapvale_platform_x11)
# The program loads the library at run time only, but it is part of every build of it.
add_dependencies(snapvale_desktop shellutils)
