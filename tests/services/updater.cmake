# SPDX-License-Identifier: GPL-3.0-or-later
# The update check: the version file's fields and the release comparison on plain values, and
# the check itself against the reference service.
snapvale_add_test(NAME tst_versionfile SOURCES tst_versionfile.cpp LIBS snapvale_services
                  TIMEOUT 60)
snapvale_add_test(NAME tst_basicupdater SOURCES tst_basicupdater.cpp
                  LIBS snapvale_services snapvale_testservice TIMEOUT 120)
