# SPDX-License-Identifier: GPL-3.0-or-later
# The screencast encoder writes its files with FFmpeg; the recorder takes its sound from the
# ALSA layer.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
target_link_libraries(snapvale_capture PUBLIC PkgConfig::FFMPEG snapvale_platform_audio)
