# SPDX-License-Identifier: GPL-3.0-or-later
snapvale_add_test(NAME tst_controllerhotkeys SOURCES tst_controllerhotkeys.cpp ControllerFixture.h
                  LIBS snapvale_controller snapvale_resources snapvale_testservice snapvale_testnotifications
                  DISPLAY TIMEOUT 120)
target_compile_definitions(tst_controllerhotkeys PRIVATE KEYGRABBER_PATH="$<TARGET_FILE:keygrabber>")
add_dependencies(tst_controllerhotkeys keygrabber)
target_include_directories(tst_controllerhotkeys PRIVATE ${PROJECT_SOURCE_DIR}/tests/desktop)
