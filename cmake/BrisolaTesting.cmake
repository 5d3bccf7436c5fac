find_package(GTest REQUIRED)
include(GoogleTest)

# Optional: a folder of outside checks (mp3-tables/check_tables.py, tools/mp3frames.py) that
# join the suite as extra judges when given. The suite is complete without it.
set(BRISOLA_SHARED_DIR "" CACHE PATH "Folder of outside table and stream checks (optional)")

# Where Qt keeps its run-time files when the environment names no XDG_RUNTIME_DIR (as on CI):
# in the build folder, not in a /tmp/runtime-<user> that would outlive the tests.
set(BRISOLA_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/tests/runtime)
file(MAKE_DIRECTORY ${BRISOLA_TEST_RUNTIME_DIR})
file(CHMOD ${BRISOLA_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# Each a property of one value, as gtest_discover_tests passes values on one by one.
set(BRISOLA_GUI_TEST_PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    ENVIRONMENT_MODIFICATION "XDG_RUNTIME_DIR=set:${BRISOLA_TEST_RUNTIME_DIR}")

# brisola_add_gtest(NAME SOURCES a.cpp b.cpp LIBS x y [GUI] [TIMEOUT s])
# One GoogleTest binary whose tests are registered with CTest one by one.
# GUI tests run on Qt's offscreen platform.
function(brisola_add_gtest name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main brisola::warnings)
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_GUI)
    list(APPEND props ${BRISOLA_GUI_TEST_PROPERTIES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
