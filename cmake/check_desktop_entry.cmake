cmake_minimum_required(VERSION 3.25)
# Checks the menu entry: desktop-file-validate finds nothing to say, and the entry offers the
# actions that open the settings, downloads and shelf windows.
# Usage: cmake -DVALIDATE=<desktop-file-validate> -DENTRY=<lumavex.desktop> -P check_desktop_entry.cmake
execute_process(COMMAND ${VALIDATE} ${ENTRY} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate ${ENTRY} (exit ${status}):\n${out}${err}")
endif()

file(READ ${ENTRY} entry)
# Each action opens a window of the program: settings, the downloads and the shelf.
foreach(action settings downloads shelf)
  if(NOT entry MATCHES "\nActions=([^\n]*;)?${action};")
    message(FATAL_ERROR "${ENTRY}: the [Desktop Entry] group lists no ${action} action")
  endif()
  # The action's group: from its header to the next group's.
  string(FIND "${entry}" "\n[Desktop Action ${action}]\n" start)
  set(group "")
  if(start GREATER -1)
    string(SUBSTRING "${entry}" ${start} -1 group)
    string(SUBSTRING "${group}" 1 -1 group)
    string(FIND "${group}" "\n[" end)
    if(end GREATER -1)
      string(SUBSTRING "${group}" 0 ${end} group)
    endif()
  endif()
  if(NOT "${group}\n" MATCHES "\nExec=lumavex --${action}\n")
    message(FATAL_ERROR "${ENTRY}: no [Desktop Action ${action}] group with Exec=lumavex --${action}")
  endif()
endforeach()
message(STATUS "${ENTRY}: valid, with the settings, downloads and shelf actions")
