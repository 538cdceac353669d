# Installs the build into a fresh prefix and checks that every piece lies
# where a desktop and the programs look for it.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -P CheckInstallTree.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()

include(GNUInstallDirs)
set(programs "${CMAKE_INSTALL_BINDIR}/Tessary" "${CMAKE_INSTALL_BINDIR}/Brantide")
set(files
    "${CMAKE_INSTALL_DATADIR}/applications/org.tessary.Tessary.desktop"
    "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps/tessary.svg"
    "${CMAKE_INSTALL_DATADIR}/metainfo/org.tessary.Tessary.metainfo.xml"
    "${CMAKE_INSTALL_MANDIR}/man1/Brantide.1"
    "${CMAKE_INSTALL_MANDIR}/man1/Tessary.1")
foreach(program ${programs})
  if(NOT EXISTS "${PREFIX}/${program}" OR IS_DIRECTORY "${PREFIX}/${program}")
    message(FATAL_ERROR "missing program ${program}")
  endif()
  file(READ "${PREFIX}/${program}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    message(FATAL_ERROR "${program} is not an executable")
  endif()
endforeach()
foreach(f ${files})
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "missing ${f}")
  endif()
endforeach()
# Tessary finds its catalogues at ../share/tessary/locale from its folder:
# one compiled catalogue per text domain of every translation in po/.
set(locale "${PREFIX}/${CMAKE_INSTALL_BINDIR}/../share/tessary/locale")
if(NOT IS_DIRECTORY "${locale}")
  message(FATAL_ERROR "missing catalogue folder share/tessary/locale")
endif()
file(GLOB translations RELATIVE "${CMAKE_CURRENT_LIST_DIR}/../../po"
     "${CMAKE_CURRENT_LIST_DIR}/../../po/*/*.po")
if(NOT translations)
  message(FATAL_ERROR "no translations in po/")
endif()
foreach(po ${translations})
  get_filename_component(domain "${po}" DIRECTORY)
  get_filename_component(lang "${po}" NAME_WE)
  set(mo "${locale}/${lang}/LC_MESSAGES/${domain}.mo")
  if(NOT EXISTS "${mo}")
    message(FATAL_ERROR "missing catalogue ${lang}/LC_MESSAGES/${domain}.mo")
  endif()
  file(READ "${mo}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "de120495" AND NOT magic STREQUAL "950412de")
    message(FATAL_ERROR "${lang}/LC_MESSAGES/${domain}.mo is no gettext catalogue")
  endif()
endforeach()

file(READ "${PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/org.tessary.Tessary.desktop" entry)
if(NOT entry MATCHES "\nExec=Tessary\n" OR NOT entry MATCHES "\nIcon=tessary\n")
  message(FATAL_ERROR "the application entry does not start Tessary with its icon")
endif()
find_program(VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND "${VALIDATE}" "${PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/org.tessary.Tessary.desktop"
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT result EQUAL 0 OR report MATCHES "error")
  message(FATAL_ERROR "desktop-file-validate: ${report}")
endif()
file(READ "${PREFIX}/${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps/tessary.svg" icon)
if(NOT icon MATCHES "<svg" OR NOT icon MATCHES "viewBox")
  message(FATAL_ERROR "the icon is not a scalable SVG")
endif()
# Software centres find the window through its AppStream metadata, which
# names the application entry above.
set(metainfo "${PREFIX}/${CMAKE_INSTALL_DATADIR}/metainfo/org.tessary.Tessary.metainfo.xml")
file(READ "${metainfo}" component)
string(FIND "${component}" "<launchable type=\"desktop-id\">org.tessary.Tessary.desktop</launchable>"
       launchable)
if(launchable EQUAL -1)
  message(FATAL_ERROR "the AppStream metadata does not name the application entry")
endif()
find_program(APPSTREAMCLI appstreamcli REQUIRED)
execute_process(COMMAND "${APPSTREAMCLI}" validate --no-net "${metainfo}"
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate: ${report}")
endif()
message(STATUS "install tree in ${PREFIX} is complete")
