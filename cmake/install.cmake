# Installing the three programs and their manual pages. The Debian package
# (debian/) takes whatever `cmake --install` puts in place; on Windows CPack
# packs the same into a zip, with the pages and the readme as plain text.
include(GNUInstallDirs)

# The programs keep their board names (BYTELOG.EXE ...): the logger names its
# traffic log after its own file name, so a plain "bytelog" would write "log".
install(TARGETS bytelog tallyman sizesrv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Each page is named after the word a sysop types (man bytelog), and on Linux
# also answers to the program's own name (man BYTELOG.EXE) through a link.
# Windows gets the page rendered to plain text with CR LF line ends
# (bytelog.txt), for a sysop who has no man.
set(traffic_manual_pages bytelog:BYTELOG tallyman:TALLYMAN sizesrv:SIZESRV)
if(WIN32)
  find_program(TRAFFIC_GROFF groff REQUIRED)
  set(traffic_text_dir ${CMAKE_BINARY_DIR}/text)
  set(traffic_texts)
  foreach(entry IN LISTS traffic_manual_pages)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 page)
    add_custom_command(OUTPUT ${traffic_text_dir}/${page}.txt
      COMMAND ${CMAKE_COMMAND} -DGROFF=${TRAFFIC_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/docs/man/${page}.1
        -DOUTPUT=${traffic_text_dir}/${page}.txt -P ${PROJECT_SOURCE_DIR}/cmake/text_file.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${PROJECT_SOURCE_DIR}/cmake/text_file.cmake
      COMMENT "Rendering ${page}.1 as plain text")
    list(APPEND traffic_texts ${traffic_text_dir}/${page}.txt)
  endforeach()
  foreach(file README.md:README.txt LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" file "${file}")
    list(GET file 0 from)
    list(GET file 1 to)
    add_custom_command(OUTPUT ${traffic_text_dir}/${to}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${from} -DOUTPUT=${traffic_text_dir}/${to}
        -P ${PROJECT_SOURCE_DIR}/cmake/text_file.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/${from} ${PROJECT_SOURCE_DIR}/cmake/text_file.cmake
      COMMENT "Writing ${to} with CR LF line ends")
    list(APPEND traffic_texts ${traffic_text_dir}/${to})
  endforeach()
  add_custom_target(traffic_texts ALL DEPENDS ${traffic_texts})
  install(FILES ${traffic_texts} DESTINATION .)
else()
  foreach(entry IN LISTS traffic_manual_pages)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 page)
    list(GET entry 1 program)
    set(alias ${CMAKE_BINARY_DIR}/man/${program}${TRAFFIC_PROGRAM_SUFFIX}.1)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
    file(CREATE_LINK ${page}.1 ${alias} SYMBOLIC)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${alias} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endif()

if(WIN32)
  set(CPACK_PACKAGE_NAME "traffic-statistics")
  set(CPACK_PACKAGE_VENDOR "The traffic statistics authors")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Message traffic statistics for a packet-radio bulletin board")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR "ZIP")
  include(CPack)
endif()
