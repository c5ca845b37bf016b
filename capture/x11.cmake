# SPDX-License-Identifier: GPL-3.0-or-later
# Screen grabbing and the region overlay read the display through the X11 layer.
target_link_libraries(snapvale_capture PUBLIC snapvale_platform_x11)
