cmake_minimum_required(VERSION 3.25)
# Checks the menu entry: desktop-file-validate finds nothing to say, and the entry offers the
# action that opens the settings window.
# Usage: cmake -DVALIDATE=<desktop-file-validate> -DENTRY=<lumavex.desktop> -P check_desktop_entry.cmake
execute_process(COMMAND ${VALIDATE} ${ENTRY} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate ${ENTRY} (exit ${status}):\n${out}${err}")
endif()

file(READ ${ENTRY} entry)
if(NOT entry MATCHES "\nActions=([^\n]*;)?settings;")
  message(FATAL_ERROR "${ENTRY}: the [Desktop Entry] group lists no settings action")
endif()
# The action's group: from its header to the next group's.
string(FIND "${entry}" "\n[Desktop Action settings]\n" start)
set(group "")
if(start GREATER -1)
  string(SUBSTRING "${entry}" ${start} -1 group)
  string(SUBSTRING "${group}" 1 -1 group)
  string(FIND "${group}" "\n[" end)
  if(end GREATER -1)
    string(SUBSTRING "${group}" 0 ${end} group)
  endif()
endif()
if(NOT "${group}\n" MATCHES "\nExec=lumavex --settings\n")
  message(FATAL_ERROR "${ENTRY}: no [Desktop Action settings] group with Exec=lumavex --settings")
endif()
message(STATUS "${ENTRY}: valid, with the settings action")
