# SPDX-License-Identifier: GPL-3.0-or-later
# The account's folder tree arrives as a zip archive, unpacked with the program's zip reader.
target_link_libraries(snapvale_client PUBLIC snapvale_services)
