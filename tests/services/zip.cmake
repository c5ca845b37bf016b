# SPDX-License-Identifier: GPL-3.0-or-later
# The zip writer, reader and background archiver, checked against Info-ZIP zip/unzip and
# Python's zipfile.
find_package(ZLIB REQUIRED)
snapvale_add_test(NAME tst_zipwriter SOURCES tst_zipwriter.cpp LIBS snapvale_services TIMEOUT 300)
snapvale_add_test(NAME tst_zipreader SOURCES tst_zipreader.cpp LIBS snapvale_services TIMEOUT 300)
snapvale_add_test(NAME tst_ziphelper SOURCES tst_ziphelper.cpp LIBS snapvale_services TIMEOUT 300)

# The Zip64 records, exercised on tiny archives: the writer and reader are built here again with
# the classic limits lowered to a few entries and a thousand bytes.
snapvale_add_test(NAME tst_zip64
    SOURCES tst_zip64.cpp ${PROJECT_SOURCE_DIR}/services/ZipWriter.cpp
            ${PROJECT_SOURCE_DIR}/services/DeflateBlockQueue.cpp
            ${PROJECT_SOURCE_DIR}/services/ZipReader.cpp
    LIBS Qt5::Core ZLIB::ZLIB TIMEOUT 300)
target_compile_definitions(tst_zip64 PRIVATE SNAPVALE_ZIP64_TEST_LIMITS)
target_include_directories(tst_zip64 PRIVATE ${PROJECT_SOURCE_DIR}/services)
