# SPDX-License-Identifier: GPL-3.0-or-later
# The cloud client: request texts, reply reading, secrets, the session record and the settings
# of the service, each on its own; then the client itself against the reference service.
foreach(name requestbuilder replyreader secrettext credentialrecord avatarimage)
    snapvale_add_test(NAME tst_${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${name}.cpp
                      LIBS snapvale_client TIMEOUT 60)
endforeach()
snapvale_add_test(NAME tst_servicesettings SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_servicesettings.cpp
                  LIBS snapvale_client snapvale_testservice TIMEOUT 60)

snapvale_add_test(NAME tst_nimnetauth SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_nimnetauth.cpp
                  LIBS snapvale_client snapvale_testservice TIMEOUT 240)
snapvale_add_test(NAME tst_nimnetcore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_nimnetcore.cpp
                  LIBS snapvale_client snapvale_testservice snapvale_resources TIMEOUT 60)

# The program's own --logout run.
snapvale_add_test(NAME tst_logoutonlyrun SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logoutonlyrun.cpp
                  LIBS snapvale_client snapvale_testservice TIMEOUT 120)
target_compile_definitions(tst_logoutonlyrun PRIVATE SNAPVALE_PROGRAM="$<TARGET_FILE:snapvale>")
add_dependencies(tst_logoutonlyrun snapvale)

# Answers that never end, at full speed or as a trickle.
snapvale_add_test(NAME tst_replybounds SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_replybounds.cpp
                  LIBS snapvale_client snapvale_testservice TIMEOUT 180)
