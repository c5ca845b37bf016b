# SPDX-License-Identifier: GPL-3.0-or-later
# The tray icon asks the X11 layer where its docked window is; global hotkeys and the key editor
# reach the X server through it too.
target_link_libraries(snapvale_desktop PUBLIC snapvale_platform_x11)
