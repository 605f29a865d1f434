# Installing the three programs and their manual pages, and packing them:
# a Debian package on Linux (cpack -G DEB), a zip archive on Windows.
include(GNUInstallDirs)

# The programs keep their board names (BYTELOG.EXE ...): the logger names its
# traffic log after its own file name, so a plain "bytelog" would write "log".
install(TARGETS bytelog tallyman sizesrv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/docs/man/bytelog.1
  ${PROJECT_SOURCE_DIR}/docs/man/tallyman.1
  ${PROJECT_SOURCE_DIR}/docs/man/sizesrv.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME "traffic-statistics")
set(CPACK_PACKAGE_VENDOR "Traffic statistics maintainers")
set(CPACK_PACKAGE_CONTACT "Traffic statistics maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Message traffic statistics for a packet-radio bulletin board")
set(CPACK_PACKAGE_DESCRIPTION "\
Three console programs that show the sysop and the users of an FBB board how
much message traffic it receives: BYTELOG.EXE, the board's message filter,
logs every message received; TALLYMAN.EXE, run by the PG command, reports on
a period; SIZESRV.EXE, a server, answers a request by mail. Manual pages:
bytelog(1), tallyman(1), sizesrv(1).")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR "ZIP")
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "hamradio")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  # The run-time libraries the programs link, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
