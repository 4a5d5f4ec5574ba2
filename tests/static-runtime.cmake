# cmake -DOBJDUMP=... -DEXE=... -P static-runtime.cmake
# Fails when a Windows program imports a DLL of the compiler's runtime, which
# would have to be shipped beside it.
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
message(STATUS "${EXE} imports: ${imports}")
foreach(import IN LISTS imports)
  if(import MATCHES "lib(stdc\\+\\+|gcc|winpthread)")
    message(FATAL_ERROR "${EXE} needs a runtime DLL: ${import}")
  endif()
endforeach()
