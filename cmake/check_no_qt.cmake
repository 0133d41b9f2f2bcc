# Fails unless BINARY is a dynamically linked program that needs no Qt library.
# Usage: cmake -DBINARY=<path> -P check_no_qt.cmake
execute_process(COMMAND readelf -d "${BINARY}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "NEEDED")
  message(FATAL_ERROR "cannot read the dynamic section of ${BINARY}")
endif()
if(dynamic MATCHES "libQt6")
  message(FATAL_ERROR "${BINARY} links Qt:\n${dynamic}")
endif()
message(STATUS "${BINARY} links no Qt library")
