# A DOS program: the objects linked with the start-up code and the run-time
# helpers (core/platform/dos) into an ELF image laid out by dos.ld, which
# objcopy then writes as the program file bin/NAME.EXE (or, with SUFFIX, any
# other ending). The file must stay below 64 KB with room for its variables
# and stack; dos.ld checks the whole, check_dos_image.cmake the file.
set(TRAFFIC_DOS_DIR ${PROJECT_SOURCE_DIR}/core/platform/dos)

function(traffic_dos_program target board_name)
  cmake_parse_arguments(PARSE_ARGV 2 dos "" "SUFFIX;DIRECTORY" "")
  if(NOT dos_SUFFIX)
    set(dos_SUFFIX ${TRAFFIC_PROGRAM_SUFFIX})
  endif()
  if(NOT dos_DIRECTORY)
    set(dos_DIRECTORY ${TRAFFIC_BIN_DIR})
  endif()
  add_executable(${target} ${dos_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE traffic_warnings traffic_dos_start)
  target_link_options(${target} PRIVATE -T ${TRAFFIC_DOS_DIR}/dos.ld -Map=${CMAKE_BINARY_DIR}/elf/${board_name}.map)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${board_name}
    SUFFIX .elf
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/elf
    LINK_DEPENDS ${TRAFFIC_DOS_DIR}/dos.ld)
  set(image ${dos_DIRECTORY}/${board_name}${dos_SUFFIX})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dos_DIRECTORY}
    COMMAND ${TRAFFIC_DOS_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${image}
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${image} -DELF=$<TARGET_FILE:${target}> -DNM=${CMAKE_NM} -P ${PROJECT_SOURCE_DIR}/cmake/check_dos_image.cmake
    COMMENT "Writing the DOS program ${board_name}${dos_SUFFIX}"
    VERBATIM)
endfunction()
