# Compiles the gettext catalogues of the windowed program (po/<domain>/<lang>.po)
# into the program's own locale folder: <build>/src/locale next to the
# executable; cmake/Packaging.cmake installs them to <prefix>/share/tessary/locale.
find_program(MSGFMT_EXECUTABLE msgfmt REQUIRED)

set(TESSARY_LOCALE_BUILD_DIR ${CMAKE_BINARY_DIR}/src/locale)
set(mo_files)
foreach(po ${PROJECT_SOURCE_DIR}/po/default/de.po ${PROJECT_SOURCE_DIR}/po/dialogs/de.po)
  get_filename_component(lang ${po} NAME_WE)
  get_filename_component(domain_dir ${po} DIRECTORY)
  get_filename_component(domain ${domain_dir} NAME)
  set(mo ${TESSARY_LOCALE_BUILD_DIR}/${lang}/LC_MESSAGES/${domain}.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSARY_LOCALE_BUILD_DIR}/${lang}/LC_MESSAGES
    COMMAND ${MSGFMT_EXECUTABLE} --check -o ${mo} ${po}
    DEPENDS ${po}
    COMMENT "Compiling ${domain} catalogue (${lang})")
  list(APPEND mo_files ${mo})
endforeach()
add_custom_target(translations ALL DEPENDS ${mo_files})
