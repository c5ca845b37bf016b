# SPDX-License-Identifier: GPL-3.0-or-later
# In a Wayland session the screen comes from the desktop's Screenshot portal and the focused
# window from the compositor (the Wayland layer).
target_link_libraries(snapvale_capture PUBLIC snapvale_platform_wayland)
# Screencasts there come from the ScreenCast portal's PipeWire stream.
target_link_libraries(snapvale_capture PUBLIC snapvale_platform_pipewire)
