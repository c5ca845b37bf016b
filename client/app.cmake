# SPDX-License-Identifier: GPL-3.0-or-later
# The client writes through the program's log and opens its file from the warning window.
target_link_libraries(snapvale_client PUBLIC snapvale_app)
