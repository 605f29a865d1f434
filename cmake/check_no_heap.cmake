# Run by ctest (programs_need_no_heap): the objects of the three programs
# and the core as the programs link them ask the C++ run-time for no heap, no
# exceptions, no run-time type information, no standard containers and none
# of the library's range checks (which throw), which a DOS program does not
# have: they need nothing of the C++ run-time library at all. NM and the libraries come from the test.
set(forbidden
  "operator new" "operator delete" "malloc" "calloc" "realloc" "free"
  "__cxa_allocate_exception" "__cxa_throw" "__cxa_begin_catch" "__gxx_personality"
  "typeinfo for" "std::__cxx11::basic_string" "std::vector" "__cxa_guard_acquire" "std::__throw_")
set(found "")
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM} -u -C ${library} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${library}")
  endif()
  string(REPLACE "\n" ";" lines "${undefined}")
  foreach(line IN LISTS lines)
    foreach(name IN LISTS forbidden)
      string(FIND "${line}" "${name}" at)
      if(NOT at EQUAL -1)
        list(APPEND found "${library}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" report)
  message(FATAL_ERROR "the programs' code needs what DOS lacks:\n${report}")
endif()
message(STATUS "no heap, exceptions or type information in ${LIBRARIES}")
