# Helpers shared by every folder.

# z_library(<name> [WHOLE] [DEPS <targets...>] [SYSTEM <libs...>] [EXCLUDE <files...>])
# A static library of every .cpp/.c file in the calling folder. WHOLE: every program that
# links it gets all of its objects, so static objects that register themselves from their
# constructors (component factories, container kinds) are kept even though nothing
# refers to them.
function(z_library name)
  cmake_parse_arguments(A "WHOLE" "" "DEPS;SYSTEM;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(x ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${A_DEPS} ${A_SYSTEM})
    return()
  endif()
  if(A_WHOLE)
    add_library(${name}_archive STATIC ${srcs})
    target_link_libraries(${name}_archive PUBLIC ${A_DEPS} ${A_SYSTEM})
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_archive>")
  else()
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${A_DEPS} ${A_SYSTEM})
  endif()
  set_property(GLOBAL APPEND PROPERTY Z_ALL_LIBS ${name})
endfunction()

# z_executable(<name> SOURCES <files...> [LIBS <targets...>])
# Every program links the engine's global allocation operators directly, so they
# replace the library's own whatever the link order.
function(z_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES} $<TARGET_OBJECTS:core_newdelete>)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# z_shared_test_source(<file> LIBS <targets...>)
# A helper source that several test programs list (or glob): it is compiled once, and
# every z_test that names it links that one object instead. LIBS give what it includes.
function(z_shared_test_source file)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  get_filename_component(abs ${file} ABSOLUTE)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
  string(MAKE_C_IDENTIFIER "z_shared_${rel}" target)
  add_library(${target} OBJECT ${abs})
  target_link_libraries(${target} PRIVATE ${A_LIBS} z_testsupport GTest::gtest GTest::gmock)
  set_property(GLOBAL APPEND PROPERTY Z_SHARED_TEST_SOURCES ${abs})
endfunction()

# z_test(<name> [LIBS <targets...>] [SOURCES <files...>])
# A GoogleTest program of every .cpp file in the calling folder, with the shared test main.
function(z_test name)
  cmake_parse_arguments(A "" "" "LIBS;SOURCES;LABELS" ${ARGN})
  file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  get_property(shared GLOBAL PROPERTY Z_SHARED_TEST_SOURCES)
  set(srcs)
  foreach(s ${globbed} ${A_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE)
    if(abs IN_LIST shared)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
      string(MAKE_C_IDENTIFIER "z_shared_${rel}" target)
      list(APPEND srcs $<TARGET_OBJECTS:${target}>)
    else()
      list(APPEND srcs ${s})
    endif()
  endforeach()
  z_executable(${name} SOURCES ${srcs} LIBS ${A_LIBS} z_testsupport GTest::gtest GTest::gmock)
  # In the debug builds the tests run in, test sources are compiled without optimisation
  # (it takes a third of their compile time, and their own code is not what runs long);
  # the engine's libraries keep theirs.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # A program's test sources are compiled together (Z_TEST_UNITY_BATCH at a time), which
  # halves their compile time: file-local helpers of one folder's tests must not share a
  # name (a file can keep its own in a namespace named after it).
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${Z_TEST_UNITY_BATCH})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${A_LABELS}")
endfunction()

# z_fuzz(<name> SOURCES <files...> LIBS <targets...>)
function(z_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  z_executable(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
