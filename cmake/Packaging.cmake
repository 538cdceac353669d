# What `cmake --install` puts where, split into the two Debian packages that
# scripts/package makes with CPack: "brantide" (the console program, nothing
# that pulls Qt) and "tessary" (the window and its desktop integration).

# Folders the rules below create are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Console program.
install(TARGETS Brantide RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT brantide)
install(FILES ${PROJECT_SOURCE_DIR}/doc/Brantide.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT brantide)

# Windowed program: the catalogues that the build compiles next to it go to
# share/tessary/locale, where the installed program looks for them; the
# folder exists even while no catalogue is built.
if(TARGET Tessary)
  install(TARGETS Tessary RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tessary)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/Tessary.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT tessary)
  get_target_property(_tessary_dir Tessary RUNTIME_OUTPUT_DIRECTORY)
  install(DIRECTORY ${_tessary_dir}/locale/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tessary/locale
          COMPONENT tessary FILES_MATCHING PATTERN "*.mo")
  install(FILES ${PROJECT_SOURCE_DIR}/data/org.tessary.Tessary.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tessary)
  install(FILES ${PROJECT_SOURCE_DIR}/data/tessary.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT tessary)
  install(FILES ${PROJECT_SOURCE_DIR}/data/org.tessary.Tessary.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT tessary)
endif()

# Debian packages, one per component, below /usr, with the libraries they
# need found by dpkg-shlibdeps. cmake/DebianStaging.cmake strips the programs
# and adds the Debian documents.
set(TESSARY_PACKAGE_MAINTAINER "Tessary project <packages@tessary.example>" CACHE STRING
    "Maintainer named in the Debian packages")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessary)
set(CPACK_PACKAGE_VENDOR "the Tessary authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The first line of each package's description is its synopsis: CPackDeb
# puts the summary in front of it unless the summary is CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL brantide)
if(TARGET Tessary)
  list(APPEND CPACK_COMPONENTS_ALL tessary)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSARY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(CPACK_DEBIAN_BRANTIDE_PACKAGE_NAME brantide)
set(CPACK_DEBIAN_BRANTIDE_DESCRIPTION
    "console FTP and FTPS uploader that runs saved copy tasks
Brantide runs saved copy tasks unattended: it uploads the chosen files of
each task to a directory on an FTP or FTPS server, sets every uploaded
file's modification time from the local file, prints one line per step
and ends with an exit code, for scripts and cron jobs.
.
The tasks are created and edited in the window of the package tessary.")
set(CPACK_DEBIAN_TESSARY_PACKAGE_NAME tessary)
# Both programs share the settings file: the window comes with the console
# program of the same build.
# The icon is an SVG: Qt draws it with the SVG plugins, which no library
# link names.
set(CPACK_DEBIAN_TESSARY_PACKAGE_DEPENDS "brantide (= ${_deb_version}), libqt6svg6")
# Qt's own translations give the standard buttons their German texts.
set(CPACK_DEBIAN_TESSARY_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_TESSARY_DESCRIPTION
    "FTP and FTPS uploader with a window to create, edit and run copy tasks
Tessary is the window in which copy tasks are created, edited and run: a
local folder, the files or masks to copy from it, the server and directory
they go to, and whether existing files are overwritten always, only when
older, or never. A status window shows the progress of a run.
.
Texts are in English and German.")

set(CPACK_TESSARY_DEBIAN_DOCS ${PROJECT_SOURCE_DIR}/data/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianStaging.cmake)
include(CPack)
