# Writes a plain text file with CR LF line ends, for Windows and DOS: a
# manual page rendered by groff (PAGE, with GROFF), or a text file as it
# stands (INPUT). A page renders as the DOS page with -DPLATFORM=dos (the
# page's register dos set to 1), as the page of Linux and Windows without.
#   cmake -DGROFF=groff -DPAGE=page.1 -DOUTPUT=page.txt -P text_file.cmake
#   cmake -DGROFF=groff -DPAGE=page.1 -DPLATFORM=dos -DOUTPUT=PAGE.TXT -P text_file.cmake
#   cmake -DINPUT=README.md -DOUTPUT=README.txt -P text_file.cmake
if(DEFINED PAGE)
  set(platform_register)
  if(PLATFORM STREQUAL "dos")
    set(platform_register -rdos=1)
  elseif(DEFINED PLATFORM)
    message(FATAL_ERROR "no pages for the platform ${PLATFORM}")
  endif()
  # Plain ASCII with neither escape sequences nor overstriking (-P-cbou), so
  # any Windows or DOS editor shows it as it is.
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${platform_register} ${PAGE}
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
