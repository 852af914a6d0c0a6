# One test executable per *Test.cpp file of a folder or its capability subfolders, labelled
# with the folder's name.
# Files named *ThreadedTest.cpp are labelled "<folder>-threaded" (also run under
# ThreadSanitizer); files named *StressTest.cpp are labelled "stress" and run apart from the
# ordinary suite. PROCESSORS counts each test of the folder as that many of ctest's -j slots:
# tests that play in real time and are judged by what a sound server heard give way to fewer
# others, so a busy machine does not break up their sound.
set(SONVEX_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})
function(sonvex_add_tests folder)
  cmake_parse_arguments(ARG "" "PROCESSORS" "LIBRARIES" ${ARGN})
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  # GoogleTest's and GoogleMock's headers take half the time of a test file: parsed once a
  # folder, by a target with the same flags as the folder's tests.
  add_library(${folder}_pch OBJECT ${SONVEX_TESTS_DIR}/Precompiled.cpp)
  target_link_libraries(${folder}_pch PRIVATE ${ARG_LIBRARIES} sonvex_test_support GTest::gmock GTest::gtest)
  target_precompile_headers(${folder}_pch PRIVATE ${SONVEX_TESTS_DIR}/Precompiled.h)
  # Fixtures of the folder: every other .cpp file, shared by its test executables; their headers
  # sit beside the tests or in a subfolder "fixtures".
  file(GLOB_RECURSE fixtures CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(REMOVE_ITEM fixtures ${sources})
  if(fixtures)
    add_library(${folder}_fixtures STATIC ${fixtures})
    target_link_libraries(${folder}_fixtures PUBLIC ${ARG_LIBRARIES} sonvex_test_support GTest::gtest)
    target_include_directories(${folder}_fixtures PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
                                                        ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
    target_precompile_headers(${folder}_fixtures REUSE_FROM ${folder}_pch)
    list(APPEND ARG_LIBRARIES ${folder}_fixtures)
  endif()
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    set(target ${folder}_${name})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} sonvex_test_support GTest::gmock GTest::gtest_main)
    target_precompile_headers(${target} REUSE_FROM ${folder}_pch)
    # One label each (a list would not survive test discovery); `ctest -L threaded` matches
    # "<folder>-threaded" as a regular expression.
    set(label ${folder})
    if(name MATCHES "ThreadedTest$")
      set(label ${folder}-threaded)
      add_dependencies(threaded_tests ${target})
    endif()
    if(name MATCHES "StressTest$")
      set(label stress)
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ${label} TIMEOUT 300 PROCESSORS ${ARG_PROCESSORS})
  endforeach()
endfunction()
