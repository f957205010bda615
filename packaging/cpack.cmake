# The Debian package: `cpack -G DEB` in the Release build gives
# verdalis_<version>_amd64.deb with what `cmake --install` puts in place,
# its Depends worked out from the built programs by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME verdalis)
set(CPACK_PACKAGE_VENDOR "the Verdalis developers")
# A placeholder until the project has an address of its own; packagers pass
# -DCPACK_PACKAGE_CONTACT="Name <address>".
if(NOT CPACK_PACKAGE_CONTACT)
    set(CPACK_PACKAGE_CONTACT "the Verdalis developers <verdalis@example.org>")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cells spreading over a grid by chance and dying of age")
# One string, lines below 80 columns, as the Description field wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Verdalis simulates how a population of cells spreads over a 101 x 101 grid"
    "whose edges wrap round. Growth happens by chance: every step each cell with"
    "a live neighbour draws against its own growth probability, which is squared"
    "after every failed draw, and live cells die once their age passes the death"
    "age."
    ""
    "The window shows the grid and a chart of the live cells against the step"
    "number. verdalis-batch runs the same model without a window, reproducibly"
    "from a seed and on every core, and writes tidy CSV tables, statistics and"
    "PNG images; verdalis-plot draws those tables and statistics as figures,"
    "curves with their spread and maps of a sweep, in PNG, SVG or PDF.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY verdalis)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # verdalis_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
if(VERDALIS_PYTHON_SUGGESTS)
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "${VERDALIS_PYTHON_SUGGESTS}")
endif()

include(CPack)
