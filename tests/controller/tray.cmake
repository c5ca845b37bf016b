# SPDX-License-Identifier: GPL-3.0-or-later
snapvale_add_test(NAME tst_traycontroller SOURCES tst_traycontroller.cpp ControllerFixture.h
                  LIBS snapvale_controller snapvale_resources snapvale_testservice
                       snapvale_testnotifications snapvale_testdrag
                  DISPLAY TIMEOUT 300)
snapvale_add_test(NAME tst_preferenceswindow SOURCES tst_preferenceswindow.cpp ControllerFixture.h
                  LIBS snapvale_controller snapvale_resources snapvale_testservice
                       snapvale_testnotifications
                  DISPLAY TIMEOUT 180)

# Given files, folders and archives, and the upload hotkey's sources, against the service.
snapvale_add_test(NAME tst_fileuploads SOURCES tst_fileuploads.cpp ControllerFixture.h
                  LIBS snapvale_controller snapvale_resources snapvale_testservice
                       snapvale_testnotifications
                  DISPLAY TIMEOUT 180)
target_include_directories(tst_fileuploads PRIVATE ${PROJECT_SOURCE_DIR}/tests/desktop)
target_compile_definitions(tst_fileuploads PRIVATE
    CLIPBOARDOWNER_PATH="$<TARGET_FILE:clipboardowner>")
add_dependencies(tst_fileuploads clipboardowner shellutils)
# The program finds the companion library beside its executable; a test's is elsewhere.
set_tests_properties(tst_fileuploads PROPERTIES
    ENVIRONMENT "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:shellutils>")

# Screencasts from the tray to the service, with a microphone that plays a tone.
snapvale_add_test(NAME tst_screencasthandoff SOURCES tst_screencasthandoff.cpp
                  ControllerFixture.h
                  LIBS snapvale_controller snapvale_resources snapvale_testservice
                       snapvale_testnotifications
                  DISPLAY TIMEOUT 180)
target_include_directories(tst_screencasthandoff PRIVATE ${PROJECT_SOURCE_DIR}/tests/capture)

# A window grab that turns into a region to draw, and a screencast with nowhere to write, with
# the screen read through a portal that is missing (a session bus of the test's own).
snapvale_add_test(NAME tst_capturefallbacks SOURCES tst_capturefallbacks.cpp ControllerFixture.h
                  LIBS snapvale_controller snapvale_resources snapvale_testservice
                       snapvale_testnotifications
                  DISPLAY TIMEOUT 180
                  WRAPPER dbus-run-session
                          --config-file=${CMAKE_CURRENT_SOURCE_DIR}/bus-without-services.conf --)
target_include_directories(tst_capturefallbacks PRIVATE ${PROJECT_SOURCE_DIR}/tests/capture)
