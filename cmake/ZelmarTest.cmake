# add_zelmar_test(<name> SOURCES <files...> [LIBS <targets...>] [DATABASE] [WIDGETS])
#
# One GoogleTest executable per folder of tests/, linked to the shared test
# main that pins the environment (offscreen platform, time zone, locale,
# regional settings).
#
# WIDGETS: the main also creates the QApplication and the platform's
# application object ui::Application (tests/common/TestMainWidgets.cpp);
# message boxes nobody expects fail the test instead of waiting for a click.
#
# Each test carries the folder of tests/ it lives in as its label
# ("platform", "appserver", ...), and the target zelmar_tests builds every
# test executable with what its tests run.
#
# DATABASE: the tests run on every backend (tests/common/DatabaseFixture.h).
# They need the throw-away PostgreSQL cluster of scripts/pg-cluster.sh, which
# CTest starts before them and stops afterwards (fixture zelmar_pg_cluster,
# also when tests fail); its connection details reach the tests through
# ZELMAR_PG_CONFIG.

set(ZELMAR_PG_CLUSTER_DIR "${CMAKE_BINARY_DIR}/pg-cluster")

function(zelmar_define_pg_cluster_fixture)
  get_property(defined GLOBAL PROPERTY ZELMAR_PG_CLUSTER_FIXTURE)
  if(defined)
    return()
  endif()
  set_property(GLOBAL PROPERTY ZELMAR_PG_CLUSTER_FIXTURE TRUE)
  add_test(NAME zelmar_pg_cluster_start
           COMMAND "${PROJECT_SOURCE_DIR}/scripts/pg-cluster.sh" start "${ZELMAR_PG_CLUSTER_DIR}")
  set_tests_properties(zelmar_pg_cluster_start PROPERTIES FIXTURES_SETUP zelmar_pg_cluster TIMEOUT 120)
  add_test(NAME zelmar_pg_cluster_stop
           COMMAND "${PROJECT_SOURCE_DIR}/scripts/pg-cluster.sh" stop "${ZELMAR_PG_CLUSTER_DIR}")
  set_tests_properties(zelmar_pg_cluster_stop PROPERTIES FIXTURES_CLEANUP zelmar_pg_cluster TIMEOUT 60)
endfunction()

function(add_zelmar_test name)
  cmake_parse_arguments(ARG "DATABASE;WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    set(test_main zelmar_test_main_widgets)
  else()
    set(test_main zelmar_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${test_main} GTest::gtest Zelmar::settings ${ARG_LIBS})

  set(environment "QT_QPA_PLATFORM=offscreen;TZ=America/Bogota;LC_ALL=C.UTF-8")
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "/.*" "" label "${folder}")
  set(extra_properties "LABELS ${label}")
  if(NOT TARGET zelmar_tests)
    add_custom_target(zelmar_tests)
  endif()
  add_dependencies(zelmar_tests ${name})
  if(ARG_DATABASE)
    zelmar_define_pg_cluster_fixture()
    target_link_libraries(${name} PRIVATE zelmar_test_database)
    string(APPEND environment ";ZELMAR_PG_CONFIG=${ZELMAR_PG_CLUSTER_DIR}/connection.ini")
    string(APPEND extra_properties " FIXTURES_REQUIRED zelmar_pg_cluster")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)

  # The discovery script splits list-valued PROPERTIES into separate words
  # (only the first variable would reach ENVIRONMENT), so the properties are
  # set by a script of our own that CTest reads after the discovered tests.
  set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${properties_file}"
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${environment}\" ${extra_properties})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
endfunction()
