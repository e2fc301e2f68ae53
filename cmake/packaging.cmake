# The Debian package: `cpack -G DEB` in the build directory makes
# quillcount_<version>_<arch>.deb from the install rules (the binary, the man
# page, the licence as share/doc/quillcount/copyright and the systemd and
# logrotate examples), installed under /usr, the binary stripped, with the
# man page gzipped, cmake/changelog as changelog.gz (a native package's
# name) and cmake/lintian-overrides (cmake/deb_staging.cmake).
# tools/check-deb.sh builds and checks it, lintian included.
set(CPACK_PACKAGE_NAME quillcount)
set(CPACK_PACKAGE_VENDOR "the QUILLCOUNT developers")
set(CPACK_PACKAGE_VERSION 2.0E)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "call/message ratio checker and user-base pruner for a DOS BBS")
set(CPACK_PACKAGE_DESCRIPTION
    "quillcount reads the user base of a DOS bulletin-board system, deletes the
users at or below a kill level and those who have not called for too many
days, sets the others' security level and flags by their call/message ratio,
writes two bulletins listing the users who need to post messages, and swaps
the rewritten user base into place, keeping the previous one as the .BAK
files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Maintainer field and the changelog's trailer: a name and an address.
set(QUILLCOUNT_DEB_MAINTAINER "QuillCount Developers <quillcount@example.org>" CACHE STRING
    "The Debian package's maintainer: Name <address>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILLCOUNT_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C and C++ runtime libraries the binary links, found by dpkg-shlibdeps
# (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Gzips the staged man page and adds changelog.gz and the lintian overrides,
# for the .deb only.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_staging.cmake)
set(CPACK_QUILLCOUNT_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_QUILLCOUNT_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_QUILLCOUNT_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_QUILLCOUNT_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_QUILLCOUNT_DATAROOTDIR ${CMAKE_INSTALL_DATAROOTDIR})
set(CPACK_QUILLCOUNT_MAINTAINER "${QUILLCOUNT_DEB_MAINTAINER}")
set(CPACK_QUILLCOUNT_STRIP "${CMAKE_STRIP}")

include(CPack)
