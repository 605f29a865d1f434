# Writes a plain text file with CR LF line ends, for Windows: a manual page
# rendered by groff (PAGE, with GROFF), or a text file as it stands (INPUT).
#   cmake -DGROFF=groff -DPAGE=page.1 -DOUTPUT=page.txt -P text_file.cmake
#   cmake -DINPUT=README.md -DOUTPUT=README.txt -P text_file.cmake
if(DEFINED PAGE)
  # Plain ASCII with neither escape sequences nor overstriking (-P-cbou), so
  # any Windows editor shows it as it is.
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE}
    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff cannot render ${PAGE}: ${result} ${errors}")
  endif()
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
