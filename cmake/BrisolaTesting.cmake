find_package(GTest REQUIRED)
include(GoogleTest)

# Optional: a folder of outside checks (mp3-tables/check_tables.py, tools/mp3frames.py) that
# join the suite as extra judges when given. The suite is complete without it.
set(BRISOLA_SHARED_DIR "" CACHE PATH "Folder of outside table and stream checks (optional)")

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
    list(APPEND props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
