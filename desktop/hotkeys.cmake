# SPDX-License-Identifier: GPL-3.0-or-later
# Global hotkeys and the key editor reach the X server through the X11 layer.
target_link_libraries(snapvale_desktop PUBLIC snapvale_platform_x11)
