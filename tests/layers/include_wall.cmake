# One include compiled with the include path of one part:
#   cmake -DCOMPILER=c++ -DINCLUDES="dir|dir|..." -DHEADER=part/header.h
#         -DEXPECT=seen|refused -DPROBE=file.cpp -P include_wall.cmake
# Passes when the header is found (seen) or not found (refused), as
# expected. A refusal counts only when the compiler says that it could not
# find that header, not for any other error.
string(REPLACE "|" ";" include_dirs "${INCLUDES}")
set(flags -std=c++20 -fsyntax-only)
foreach(dir ${include_dirs})
  list(APPEND flags -I${dir})
endforeach()
file(WRITE ${PROBE} "#include \"${HEADER}\"\n")
execute_process(COMMAND ${COMPILER} ${flags} ${PROBE}
  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(EXPECT STREQUAL "seen")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} should be seen, but:\n${errors}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "${HEADER} was seen through an include path that should not reach it")
elseif(NOT errors MATCHES "${HEADER}: No such file")
  message(FATAL_ERROR "${HEADER} failed for another reason than not being found:\n${errors}")
endif()
