# ze_add_suite_tests(target): one ctest entry per test suite of a GoogleTest
# program (see DiscoverSuites.cmake), found again every time it is linked.
set(ZE_DISCOVER_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/DiscoverSuites.cmake)
# Suites that time the main loop against the machine's own pace and so run
# alone (comma-separated). The whole application's start with its workers
# (AppWindowTest) is one: beside every other sanitized test on every core,
# its waits for the first frame and for the fact store's lock ran out.
set(ZE_SERIAL_TEST_SUITES "X11CrowdedDesktopTest,AppWindowTest")

function(ze_add_suite_tests target)
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${ctest_file}
    COMMAND ${CMAKE_COMMAND}
      -D TEST_TARGET=${target}
      -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
      -D CTEST_FILE=${ctest_file}
      -D TEST_TIMEOUT=900
      -D SUITE_SHARD_SIZE=10
      "-DSERIAL_SUITES=${ZE_SERIAL_TEST_SUITES}"
      -P ${ZE_DISCOVER_SUITES_SCRIPT}
    VERBATIM)
  # A program not built yet shows as one failing entry instead of stopping ctest.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE ${include_file}
    "if(EXISTS \"${ctest_file}\")\n"
    "  include(\"${ctest_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
