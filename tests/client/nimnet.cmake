# SPDX-License-Identifier: GPL-3.0-or-later
# The cloud client: request texts, reply reading, secrets, the session record and the settings
# of the service, each on its own; then the client itself against the reference service.
foreach(name requestbuilder replyreader secrettext credentialrecord servicesettings)
    snapvale_add_test(NAME tst_${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${name}.cpp
                      LIBS snapvale_client TIMEOUT 60)
endforeach()
