# Run by CPack after it has staged each package's files, to give them the
# shape Debian asks of every package: the copyright file and the compressed
# changelog in /usr/share/doc/<package>, compressed manual pages, and
# programs stripped as dh_strip strips them (symbols, .comment and .note).
# gzip -n leaves no time stamp in the files, so equal sources give equal
# packages.
find_program(GZIP gzip REQUIRED)
find_program(STRIP strip REQUIRED)

function(gzip_file file)
  execute_process(COMMAND "${GZIP}" -9nf "${file}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

foreach(component ${CPACK_COMPONENTS_ALL})
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "no staged files of ${component} in ${root}")
  endif()
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(doc "${root}/share/doc/${package}")
  # Not file(INSTALL): CPack's DESTDIR would be put in front of the path.
  file(MAKE_DIRECTORY "${doc}")
  file(COPY_FILE "${CPACK_TESSARY_DEBIAN_DOCS}/copyright" "${doc}/copyright")
  file(COPY_FILE "${CPACK_TESSARY_DEBIAN_DOCS}/changelog" "${doc}/changelog.Debian")
  gzip_file("${doc}/changelog.Debian")
  # This project's packages are not uploaded to Debian, so their first
  # changelog entry closes no bug asking for the package there.
  set(overrides "${root}/share/lintian/overrides")
  file(MAKE_DIRECTORY "${overrides}")
  file(WRITE "${overrides}/${package}" "${package}: initial-upload-closes-no-bugs\n")
  file(GLOB programs "${root}/bin/*")
  foreach(program ${programs})
    execute_process(COMMAND "${STRIP}" --remove-section=.comment --remove-section=.note
                            --strip-unneeded "${program}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "strip ${program} failed")
    endif()
  endforeach()
  file(GLOB_RECURSE pages "${root}/share/man/*.[1-9]")
  foreach(page ${pages})
    gzip_file("${page}")
  endforeach()
  # Modes as Debian expects them whatever the umask: folders and programs
  # 0755, everything else 0644.
  execute_process(COMMAND chmod -R u=rwX,go=rX "${root}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "chmod ${root} failed")
  endif()
endforeach()
