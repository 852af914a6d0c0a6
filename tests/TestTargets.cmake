# One test executable per *Test.cpp file of a folder, labelled with the folder's name.
# Files named *ThreadedTest.cpp are labelled "<folder>-threaded" (also run under
# ThreadSanitizer); files named *StressTest.cpp are labelled "stress" and run apart from the
# ordinary suite.
function(sonvex_add_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  # Fixtures of the folder: every other .cpp file, shared by its test executables.
  file(GLOB fixtures CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(REMOVE_ITEM fixtures ${sources})
  if(fixtures)
    add_library(${folder}_fixtures STATIC ${fixtures})
    target_link_libraries(${folder}_fixtures PUBLIC ${ARG_LIBRARIES} sonvex_test_support GTest::gtest)
    target_include_directories(${folder}_fixtures PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND ARG_LIBRARIES ${folder}_fixtures)
  endif()
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    set(target ${folder}_${name})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} sonvex_test_support GTest::gmock GTest::gtest_main)
    # One label each (a list would not survive test discovery); `ctest -L threaded` matches
    # "<folder>-threaded" as a regular expression.
    set(label ${folder})
    if(name MATCHES "ThreadedTest$")
      set(label ${folder}-threaded)
    endif()
    if(name MATCHES "StressTest$")
      set(label stress)
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label} TIMEOUT 300)
  endforeach()
endfunction()
