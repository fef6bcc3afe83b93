# The Debian package (cpack -G DEB in the build folder): what `cmake --install` puts
# under /usr, with its dependencies computed from the programs by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME clip-mender)
set(CPACK_PACKAGE_VENDOR "Quorvial Harvane")
set(CPACK_PACKAGE_CONTACT "Quorvial Harvane <clip-mender@quorvialharvane.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "repair AVI screen recordings that were cut off while being written")
# CPack passes the lines on as they are written here, and Debian wants at most 80.
set(CPACK_PACKAGE_DESCRIPTION [=[
When a screen recorder or the machine stops before a recording is closed, the
AVI file still holds most of its frames, but its headers are stale and its
indexes incomplete, so players refuse it or show only part of it. Clip Mender
keeps every complete frame at its byte position and rebuilds the headers and
the OpenDML and legacy indexes around them, so that players accept the file
again.

The package holds the wizard, clip-mender, and the command-line program
clip-mender-cli for scripts and terminals.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CM_PROJECT_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
