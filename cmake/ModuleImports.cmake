# Writes the linker's dynamic list for the program: every unversioned name in the dynamic symbol
# table of a module, what it calls in the program and the shared template data (asio's service
# ids, guard variables) it must find there rather than in its own copy. The program exports
# these and nothing else of the core.
# Usage: cmake -DNM=... -DOUTPUT=... -DMODULES="<path>;..." -P ModuleImports.cmake
set(names "")
foreach(module ${MODULES})
  execute_process(COMMAND "${NM}" -D --format=posix "${module}"
                  OUTPUT_VARIABLE table RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${module}")
  endif()
  string(REGEX MATCHALL "(^|\n)[^ @\n]+ " entries "${table}")
  foreach(entry ${entries})
    string(STRIP "${entry}" name)
    list(APPEND names "${name}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "{\n")
foreach(name ${names})
  string(APPEND text "  \"${name}\";\n")
endforeach()
string(APPEND text "};\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
