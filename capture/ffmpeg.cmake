# SPDX-License-Identifier: GPL-3.0-or-later
# The screencast encoder writes its files with FFmpeg and converts the screen's pixels with
# libyuv; the recorder takes its sound from the platform's sound layer.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
# Debian's libyuv-dev ships no pkg-config file.
find_path(LIBYUV_INCLUDE_DIR libyuv/convert.h REQUIRED)
find_library(LIBYUV_LIBRARY yuv REQUIRED)
target_include_directories(snapvale_capture PRIVATE ${LIBYUV_INCLUDE_DIR})
target_link_libraries(snapvale_capture PUBLIC PkgConfig::FFMPEG snapvale_platform_audio
                      PRIVATE ${LIBYUV_LIBRARY})
