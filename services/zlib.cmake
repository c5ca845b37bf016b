# SPDX-License-Identifier: GPL-3.0-or-later
# The zip writer and reader deflate, inflate and checksum with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(snapvale_services PUBLIC ZLIB::ZLIB)
