# The DOS package: build/dos/TRAFSnnn.ZIP (nnn the version's numbers),
# holding in its folder TRAFSTAT the three programs, README.TXT (how to
# install them on a DOS board), LICENSE.TXT and the DOS pages (the manual
# pages rendered for DOS) as plain text, all with CR LF line ends and 8.3
# names.
find_program(TRAFFIC_GROFF groff REQUIRED)
set(dos_package_dir ${CMAKE_BINARY_DIR}/package/TRAFSTAT)
set(dos_texts)
foreach(entry bytelog:BYTELOG tallyman:TALLYMAN sizesrv:SIZESRV)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 page)
  list(GET entry 1 name)
  add_custom_command(OUTPUT ${dos_package_dir}/${name}.TXT
    COMMAND ${CMAKE_COMMAND} -DGROFF=${TRAFFIC_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/docs/man/${page}.1 -DPLATFORM=dos
      -DOUTPUT=${dos_package_dir}/${name}.TXT -P ${PROJECT_SOURCE_DIR}/cmake/text_file.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${PROJECT_SOURCE_DIR}/cmake/text_file.cmake
    COMMENT "Rendering ${page}.1 as the DOS page ${name}.TXT")
  list(APPEND dos_texts ${dos_package_dir}/${name}.TXT)
endforeach()
foreach(file docs/dos/README.TXT:README.TXT LICENSE:LICENSE.TXT)
  string(REPLACE ":" ";" file "${file}")
  list(GET file 0 from)
  list(GET file 1 to)
  add_custom_command(OUTPUT ${dos_package_dir}/${to}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${from} -DOUTPUT=${dos_package_dir}/${to}
      -P ${PROJECT_SOURCE_DIR}/cmake/text_file.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${from} ${PROJECT_SOURCE_DIR}/cmake/text_file.cmake
    COMMENT "Writing ${to} with CR LF line ends")
  list(APPEND dos_texts ${dos_package_dir}/${to})
endforeach()

# The zip's own name is 8.3 too, so that DOS shows it as it is: TRAFS and the
# version's three numbers (TRAFS110.ZIP for 1.1.0).
set(dos_zip_name TRAFS${PROJECT_VERSION_MAJOR}${PROJECT_VERSION_MINOR}${PROJECT_VERSION_PATCH})
string(LENGTH ${dos_zip_name} dos_zip_name_length)
if(dos_zip_name_length GREATER 8)
  message(FATAL_ERROR "the DOS zip's name ${dos_zip_name}.ZIP is longer than DOS keeps: name it anew for the version ${PROJECT_VERSION}")
endif()
set(dos_zip ${CMAKE_BINARY_DIR}/${dos_zip_name}.ZIP)
set(dos_programs)
foreach(program BYTELOG TALLYMAN SIZESRV)
  list(APPEND dos_programs ${dos_package_dir}/${program}.EXE)
endforeach()
add_custom_command(OUTPUT ${dos_zip}
  COMMAND ${CMAKE_COMMAND} -E copy ${TRAFFIC_BIN_DIR}/BYTELOG.EXE ${TRAFFIC_BIN_DIR}/TALLYMAN.EXE
    ${TRAFFIC_BIN_DIR}/SIZESRV.EXE ${dos_package_dir}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${dos_zip}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${dos_zip} --format=zip TRAFSTAT
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
  DEPENDS bytelog tallyman sizesrv ${dos_texts}
  COMMENT "Packing the DOS programs into ${dos_zip}")
add_custom_target(dos_package ALL DEPENDS ${dos_zip})
