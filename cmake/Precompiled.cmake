# Precompiled headers for the test build. Most of a source's compile time there is spent in the
# optimiser and the sanitizers' code, but a third or more of a typical engine source's is spent
# reading the standard library's and the engine's common headers again. Every library, tool and
# program compiles cmake/precompiled.h once (z_pch) and includes it first; the test programs,
# compiled without optimisation (a precompiled header must be built with the options of the
# sources that use it), use cmake/precompiledtest.h (z_pch_test), which adds the test framework;
# the platform layer's libraries take its standard headers only (cmake/precompiledstd.h,
# z_pch_platform); the targets compiled without optimisation in the test build (property
# Z_UNOPTIMISED: the data builders) take the engine's built without it (z_pch_unoptimised).
# A source with options of its own (-O0) sets SKIP_PRECOMPILE_HEADERS.
#
# Only for a build without a compiler cache: ccache does not reuse compiles that read a
# precompiled header unless its sloppiness allows it, and with a cache the headers cost nothing
# after the first build anyway.
if(Z_SANITIZE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(z_pch_default ON)
else()
  set(z_pch_default OFF)
endif()
option(Z_PCH "Compile the common headers once (cmake/precompiled.h)" ${z_pch_default})

# z_precompile_targets(): called once every target is defined.
function(z_precompile_targets)
  if(NOT Z_PCH)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_library(z_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled.cpp)
  target_precompile_headers(z_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiled.h)
  add_library(z_pch_platform OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled.cpp)
  target_precompile_headers(z_pch_platform PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiledstd.h)
  add_library(z_pch_test OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled.cpp)
  target_link_libraries(z_pch_test PRIVATE GTest::gtest GTest::gmock)
  target_compile_options(z_pch_test PRIVATE $<$<CONFIG:Debug>:-O0>)
  target_precompile_headers(z_pch_test PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiledtest.h)
  add_library(z_pch_unoptimised OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled.cpp)
  target_compile_options(z_pch_unoptimised PRIVATE $<$<CONFIG:Debug>:-O0>)
  target_precompile_headers(z_pch_unoptimised PRIVATE ${PROJECT_SOURCE_DIR}/cmake/precompiled.h)

  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(t MATCHES "^z_pch" OR NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      get_target_property(test ${t} Z_TEST)
      get_target_property(unoptimised ${t} Z_UNOPTIMISED)
      if(test)
        target_precompile_headers(${t} REUSE_FROM z_pch_test)
      elseif(unoptimised)
        target_precompile_headers(${t} REUSE_FROM z_pch_unoptimised)
      elseif(dir MATCHES "^${PROJECT_SOURCE_DIR}/platform(/|$)")
        target_precompile_headers(${t} REUSE_FROM z_pch_platform)
      else()
        target_precompile_headers(${t} REUSE_FROM z_pch)
      endif()
    endforeach()
  endwhile()
endfunction()
