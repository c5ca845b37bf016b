# SPDX-License-Identifier: GPL-3.0-or-later
# Screencasts: the encoder and the microphone need no display; the recorder and its frame do.
snapvale_add_test(NAME tst_videoencoder SOURCES tst_videoencoder.cpp LIBS snapvale_capture
                  TIMEOUT 120)
snapvale_add_test(NAME tst_audiograber SOURCES tst_audiograber.cpp LIBS snapvale_capture
                  TIMEOUT 120)
snapvale_add_test(NAME tst_videograber SOURCES tst_videograber.cpp LIBS snapvale_capture
                  DISPLAY TIMEOUT 180)
snapvale_add_test(NAME tst_recordingframe SOURCES tst_recordingframe.cpp
                  LIBS snapvale_capture snapvale_resources DISPLAY TIMEOUT 60)
# Sound through a sound server of the test's own (tests/capture/SoundServer.h).
snapvale_add_test(NAME tst_soundsources SOURCES tst_soundsources.cpp LIBS snapvale_capture
                  DISPLAY TIMEOUT 240)
snapvale_add_test(NAME tst_soundmixer SOURCES tst_soundmixer.cpp LIBS snapvale_capture
                  TIMEOUT 30)
# A recorder in a process of its own, which a test can kill.
add_executable(screencastrecorder screencastrecorder_main.cpp)
target_link_libraries(screencastrecorder PRIVATE snapvale_capture)
target_compile_definitions(tst_videograber PRIVATE
    SCREENCASTRECORDER_PATH="$<TARGET_FILE:screencastrecorder>")
add_dependencies(tst_videograber screencastrecorder)
