# Writes a gzip-compressed manual page of PROGRAM to OUT with help2man, from the program's
# own --help and --version. For the command-line tool every command's help follows as a
# section of its own, so the page holds all that "vembra2 COMMAND --help" says.
#   cmake -DPROGRAM=... -DHELP2MAN=... -DSUMMARY=... -DOUT=page.1.gz -P VembraManPage.cmake

get_filename_component(name ${PROGRAM} NAME)
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
set(include_file ${dir}/${name}.h2m)
set(roff "")

# Text shown as it stands: backslashes escaped, lines that would read as requests guarded.
function(vembra_roff_verbatim text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(name STREQUAL "vembra2")
  execute_process(COMMAND ${PROGRAM} help OUTPUT_VARIABLE list RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} help failed")
  endif()
  string(APPEND roff "[COMMANDS]\n")
  string(REPLACE "\n" ";" lines "${list}")
  foreach(line ${lines})
    string(REGEX MATCH "^[a-z0-9-]+" command "${line}")
    if(command STREQUAL "")
      continue()
    endif()
    execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE usage RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${command} --help failed")
    endif()
    vembra_roff_verbatim("${usage}" usage)
    string(APPEND roff ".SS ${command}\n.nf\n${usage}.fi\n")
  endforeach()
endif()
string(APPEND roff "[SEE ALSO]\n.BR vembra2 (1),\n.BR vembra2-player (1)\n")
file(WRITE ${include_file} "${roff}")

execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 "--name=${SUMMARY}"
          --include=${include_file} --output=${dir}/${name}.1 ${PROGRAM}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}")
endif()
execute_process(COMMAND gzip -9nf ${dir}/${name}.1 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${dir}/${name}.1")
endif()
