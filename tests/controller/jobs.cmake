# SPDX-License-Identifier: GPL-3.0-or-later
# The jobs that every upload is, and their journal.
snapvale_add_test(NAME tst_uploadjobs SOURCES tst_uploadjobs.cpp LIBS snapvale_controller)
snapvale_add_test(NAME tst_jobjournal SOURCES tst_jobjournal.cpp LIBS snapvale_controller)
snapvale_add_test(NAME tst_storedcopy SOURCES tst_storedcopy.cpp LIBS snapvale_controller)

# Jobs through the whole controller against the service: quitting while packing, a failure
# while waiting to quit, retries, the jobs of an earlier run, the history window.
snapvale_add_test(NAME tst_jobflow SOURCES tst_jobflow.cpp ControllerFixture.h
                  LIBS snapvale_controller snapvale_resources snapvale_testservice
                       snapvale_testnotifications
                  DISPLAY TIMEOUT 300)
