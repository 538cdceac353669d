# cmake -DSOURCE_DIR=<src folder> -P CheckIncludeChain.cmake
#
# The core is one chain: environment <- crypto <- settings <- ftp <- transfer
# <- console, gui. A file may include headers of its own folder and of the
# folders below it; console and gui, the two programs, include neither each
# other nor anything above the chain. Fails with every include that points
# up, named by file and line.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(rank_environment 0)
set(rank_crypto 1)
set(rank_settings 2)
set(rank_ftp 3)
set(rank_transfer 4)
set(rank_console 5)
set(rank_gui 5)
set(folders environment crypto settings ftp transfer console gui)

set(violations "")
foreach(folder ${folders})
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z]+/")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z]+)/.*$" "\\1" target "${line}")
      if(target STREQUAL folder OR NOT DEFINED rank_${target})
        continue()
      endif()
      if(NOT rank_${target} LESS rank_${folder})
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
        string(STRIP "${line}" line)
        list(APPEND violations "${name}: ${line} points up (${folder} -> ${target})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "Includes against the layer chain:\n${text}")
endif()
