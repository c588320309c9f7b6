# Helpers shared by every folder.

# Every program's libraries are linked as one group. The libraries of the game's upper layers
# call each other (the boot code, the game flow, the front end, the player and the AI), so CMake
# repeats them; the whole-linked component archives come after that cycle on the line and refer
# back into it, and a single-pass linker would only find what earlier archives happened to have
# pulled in already. In a group the linker searches the archives until nothing new is needed.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE)
  set(CMAKE_CXX_LINK_EXECUTABLE
      "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> -Wl,--start-group <LINK_LIBRARIES> -Wl,--end-group")
endif()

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

# z_test(<name> [LIBS <targets...>] [SOURCES <files...>] [SEPARATE <files...>] [LABELS <labels...>]
#        [TIMEOUT <seconds>] [EACH] [SERIAL <suites...>])
# A GoogleTest program of every .cpp file in the calling folder, with the shared test main.
# The program's test sources are compiled together, Z_TEST_UNITY_BATCH at a time (0: all of
# them in one unit), each in a namespace named after its file (cmake/TestUnity.cmake): a
# file's local names never clash with another file's. SEPARATE names files (of the folder or
# SOURCES) compiled on their own instead, for code that must stay in the global namespace.
# SERIAL names test suites that ctest runs alone, with no other test beside them.
function(z_test name)
  cmake_parse_arguments(A "EACH" "TIMEOUT" "LIBS;SOURCES;LABELS;SEPARATE;SERIAL" ${ARGN})
  file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  get_property(shared GLOBAL PROPERTY Z_SHARED_TEST_SOURCES)
  set(separate)
  foreach(s ${A_SEPARATE})
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND separate ${abs})
  endforeach()
  set(srcs)
  set(unity)
  foreach(s ${globbed} ${A_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE)
    if(abs IN_LIST shared)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
      string(MAKE_C_IDENTIFIER "z_shared_${rel}" target)
      list(APPEND srcs $<TARGET_OBJECTS:${target}>)
    elseif(abs IN_LIST separate OR NOT abs MATCHES "\\.cpp$")
      list(APPEND srcs ${abs})
    elseif(NOT abs IN_LIST unity)
      list(APPEND unity ${abs})
    endif()
  endforeach()
  set(batch ${Z_TEST_UNITY_BATCH})
  if(NOT batch GREATER 0)
    list(LENGTH unity batch)
  endif()
  set(i 0)
  while(unity)
    set(part)
    foreach(k RANGE 1 ${batch})
      if(unity)
        list(POP_FRONT unity s)
        list(APPEND part ${s})
      endif()
    endforeach()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_unity_${i}.cpp)
    string(REPLACE ";" "|" arg "${part}")
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DSOURCES=${arg} -P ${PROJECT_SOURCE_DIR}/cmake/TestUnity.cmake
      DEPENDS ${part} ${PROJECT_SOURCE_DIR}/cmake/TestUnity.cmake
      COMMENT "Test sources of ${name} as one unit (${i})" VERBATIM)
    list(APPEND srcs ${out})
    math(EXPR i "${i} + 1")
  endwhile()
  z_executable(${name} SOURCES ${srcs} LIBS ${A_LIBS} z_testsupport GTest::gtest GTest::gmock)
  # In the debug builds the tests run in, test sources are compiled without optimisation
  # (it takes a third of their compile time, and their own code is not what runs long);
  # the engine's libraries keep theirs.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
  set_target_properties(${name} PROPERTIES Z_TEST TRUE)
  # The programs of the tests labelled threads: target thread_tests builds them (`make tsan`).
  if("threads" IN_LIST A_LABELS)
    set_property(GLOBAL APPEND PROPERTY Z_THREAD_TESTS ${name})
  endif()
  # TIMEOUT: the seconds a test of this program may take before it counts as hung, for
  # programs whose tests play the game in real time (300 s otherwise).
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # ctest runs a process for each test suite (cmake/TestSuites.cmake), or for each test
  # with EACH (programs whose tests are long, or play the game from its boot).
  set(each FALSE)
  if(A_EACH)
    set(each TRUE)
  endif()
  set(inc ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  file(GENERATE OUTPUT ${inc} CONTENT "set(Z_PROGRAM \"$<TARGET_FILE:${name}>\")
set(Z_WORKDIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(Z_TIMEOUT ${A_TIMEOUT})
set(Z_LABELS \"${A_LABELS}\")
set(Z_EACH ${each})
set(Z_SERIAL \"${A_SERIAL}\")
set(Z_COUNT_FILE \"${PROJECT_BINARY_DIR}/Testing/counts/${name}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${inc})
endfunction()

# z_fuzz(<name> SOURCES <files...> LIBS <targets...>)
function(z_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  z_executable(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
