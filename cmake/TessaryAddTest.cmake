# tessary_add_test(<target> LABEL <label> SOURCES <file>... [LIBRARIES <lib>...]
#                  [QT NAME <test name>])
#
# Adds a test program. A GoogleTest program (the default) links the test
# support and gtest_main, and each of its tests becomes a ctest test; a Qt
# Test program (QT) is one ctest test named NAME, run on the offscreen
# platform. Every test program waits for Brantide, which the tests run as a
# process, and carries LABEL so that a build can pick folders by it.
function(tessary_add_test target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "QT" "LABEL;NAME" "SOURCES;LIBRARIES")
  if(NOT ARG_LABEL OR NOT ARG_SOURCES)
    message(FATAL_ERROR "tessary_add_test(${target}): LABEL and SOURCES are required")
  endif()
  add_executable(${target} ${ARG_SOURCES})
  add_dependencies(${target} Brantide)
  if(ARG_QT)
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
    add_test(NAME ${ARG_NAME} COMMAND ${target})
    set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT 300 LABELS ${ARG_LABEL}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts/truetype/dejavu")
  else()
    target_link_libraries(${target} PRIVATE tessary_testsupport GTest::gtest_main
                                            ${ARG_LIBRARIES})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                         PROPERTIES TIMEOUT 300 LABELS ${ARG_LABEL})
  endif()
endfunction()
