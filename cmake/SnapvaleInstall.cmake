# SPDX-License-Identifier: GPL-3.0-or-later
#
# What `cmake --install` puts beside the executables and the companion library (whose install
# rules live with their targets): the launcher, the metainfo, the icons in the hicolor theme and
# the man pages; and the Debian package CPack makes of it all.
include(GNUInstallDirs)

set(SNAPVALE_APP_ID org.snapvale.Snapvale)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)

install(FILES ${packaging}/${SNAPVALE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/${SNAPVALE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/controller/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
        FILES_MATCHING PATTERN "snapvale.png" PATTERN "snapvale.svg")

# Debian ships man pages compressed.
find_program(SNAPVALE_GZIP gzip REQUIRED)
set(man_pages)
foreach(page snapvale.1 snapvale-annotate.1)
    set(out ${PROJECT_BINARY_DIR}/packaging/${page}.gz)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
        COMMAND ${SNAPVALE_GZIP} -9n -c ${packaging}/${page} > ${out}
        DEPENDS ${packaging}/${page} VERBATIM)
    list(APPEND man_pages ${out})
endforeach()
add_custom_target(snapvale_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: `cpack -G DEB` in the build folder, after a build configured with
# CMAKE_INSTALL_PREFIX=/usr (scripts/package.sh). dpkg-shlibdeps names the libraries' packages
# as this Debian release calls them; the toolkit's plugins the program loads at run time are
# named by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME snapvale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Snapvale developers")
set(CPACK_PACKAGE_CONTACT "Snapvale developers <snapvale@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screenshots, screencasts and files to a shared link")
set(CPACK_PACKAGE_DESCRIPTION
    "Snapvale lives in the system tray and turns the screen into a shared link: screenshots of \
the desktop, a region or the active window, an annotation editor, screencasts with microphone \
sound, and uploads of any file to a Nimbo cloud-storage account, with the public link put on \
the clipboard.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5svg5")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt5-image-formats-plugins, libasound2-plugins, hicolor-icon-theme, qtwayland5, wl-clipboard")
set(CPACK_STRIP_FILES ON)
include(CPack)
