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
