# add_zelmar_test(<name> SOURCES <files...> [LIBS <targets...>])
#
# One GoogleTest executable per folder of tests/, linked to the shared test
# main that pins the environment (offscreen platform, time zone, locale,
# regional settings).
function(add_zelmar_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zelmar_test_main GTest::gtest Zelmar::settings ${ARG_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=America/Bogota;LC_ALL=C.UTF-8")
endfunction()
