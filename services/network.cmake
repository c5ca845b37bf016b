# SPDX-License-Identifier: GPL-3.0-or-later
# The update check fetches its version file over HTTP.
target_link_libraries(snapvale_services PUBLIC Qt5::Network)
