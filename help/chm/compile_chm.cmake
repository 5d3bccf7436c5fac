# Compiles the help project in a fresh copy of its sources and puts the result in place.
# Called with -DCHMCMD -DWORK_DIR -DPROJECT -DSOURCES (list) -DOUTPUT.

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY ${SOURCES} DESTINATION "${WORK_DIR}")

get_filename_component(stem "${PROJECT}" NAME_WE)
execute_process(
  COMMAND "${CHMCMD}" --verbosity 1 "${PROJECT}"
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
# chmcmd reports a missing file or link as a warning and still writes a file: treat
# warnings as failures, so a broken page never reaches the help folder.
set(report "${out}\n${err}")
if(NOT rc EQUAL 0 OR NOT EXISTS "${WORK_DIR}/${stem}.chm"
   OR report MATCHES "(^|\n)(Warning|Error)" OR report MATCHES "exception|corrupt")
  message(FATAL_ERROR "chmcmd failed (${rc}):\n${report}")
endif()

get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
file(COPY_FILE "${WORK_DIR}/${stem}.chm" "${OUTPUT}")
