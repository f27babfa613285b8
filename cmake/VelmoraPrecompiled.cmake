# Precompiled headers for the whole tree (option VELMORA_PRECOMPILED_HEADERS, on by default).
#
# Much of a unit's parsing time goes to the standard library, tl::expected and (in the tests)
# GoogleTest; they are parsed once per build into precompiled headers: one for
# position-independent library code and the module, one for the executables (tests and tools,
# compiled as position-independent executables: GCC only uses a precompiled header made with
# the same -fPIC/-fPIE setting), and one with GoogleTest for the tests (GCC only uses it with
# the definitions GoogleTest's target gives). Every C++ target of the tree reuses one of them
# (velmora_precompiled_headers at the end of the top-level CMakeLists.txt): a unit sees the
# listed headers ahead of its own includes. Where a header cannot be used (another compiler or
# different options) GCC says so (-Winvalid-pch) and parses the listed headers as text. Only headers that
# most units include anyway are listed: a header few units need (oneTBB, <filesystem>) costs the
# others more than it saves its users, and a wider list lets argument-dependent lookup see more
# of the standard library than the unit asked for (<filesystem> brings std::quoted).
#
# ccache caches units that use a precompiled header only with the sloppiness below and
# -fpch-preprocess; CCACHE_BASEDIR (the source tree) makes the paths of the precompiled header,
# which lies in the build folder, relative, so that another build folder of the same tree (the
# package build of `pip install .`) finds the objects of the first.

set(VELMORA_PCH_LIBRARY_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <fstream> <functional> <iterator> <limits> <map> <memory> <mutex> <optional> <set> <span>
    <string> <string_view> <system_error> <thread> <tuple> <type_traits> <unordered_map> <utility>
    <variant> <vector> <tl/expected.hpp>)
set(VELMORA_PCH_TEST_HEADERS ${VELMORA_PCH_LIBRARY_HEADERS} <gtest/gtest.h>)

# The compiler launcher: ccache with the settings precompiled headers need.
function(velmora_compiler_launcher ccache)
  set(launcher ${ccache})
  if(VELMORA_PRECOMPILED_HEADERS)
    find_program(VELMORA_ENV_PROGRAM env REQUIRED)
    set(launcher ${VELMORA_ENV_PROGRAM}
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" ${ccache})
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ccache} PARENT_SCOPE)
endfunction()

# Every C++ target defined in `dir` and below it.
function(velmora_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    velmora_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives every library, module and executable of the tree one of the precompiled headers.
function(velmora_precompiled_headers)
  if(NOT VELMORA_PRECOMPILED_HEADERS)
    return()
  endif()
  velmora_collect_targets(${PROJECT_SOURCE_DIR} targets)
  # GCC loses the system-header mark of locations read from a precompiled header once they are
  # inlined into a unit, so libstdc++'s own false -Warray-bounds and -Wstringop-overflow reports
  # on std::string concatenation (GCC 12) show as the unit's; without precompiled headers they
  # stay hidden. cppcheck still checks array bounds on every test run.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC|MODULE|SHARED)_LIBRARY$|^EXECUTABLE$")
        target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds;-Wno-stringop-overflow>")
      endif()
    endforeach()
  endif()
  # The hosts' own units (GCC only uses a precompiled header where the macros defined when it was
  # made are defined alike, so the hosts define none).
  set(pch_source ${PROJECT_SOURCE_DIR}/cmake/precompiled_host.cpp)
  set(pch_main ${PROJECT_SOURCE_DIR}/cmake/precompiled_host_main.cpp)
  add_library(velmora_pch_library STATIC ${pch_source})
  target_link_libraries(velmora_pch_library PRIVATE velmora_flags)
  target_precompile_headers(velmora_pch_library PRIVATE ${VELMORA_PCH_LIBRARY_HEADERS})
  # Executables (with the tests only): the tests, GoogleTest's header with them, and the tools.
  if(NOT VELMORA_BUILD_TESTS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC|MODULE|SHARED)_LIBRARY$")
        target_precompile_headers(${target} REUSE_FROM velmora_pch_library)
      endif()
    endforeach()
    return()
  endif()
  add_executable(velmora_pch_tool ${pch_main})
  target_link_libraries(velmora_pch_tool PRIVATE velmora_flags)
  target_precompile_headers(velmora_pch_tool PRIVATE ${VELMORA_PCH_LIBRARY_HEADERS})
  set(test_host velmora_pch_tool)
  if(TARGET GTest::gtest)
    add_executable(velmora_pch_test ${pch_main})
    target_link_libraries(velmora_pch_test PRIVATE velmora_flags GTest::gtest)
    target_precompile_headers(velmora_pch_test PRIVATE ${VELMORA_PCH_TEST_HEADERS})
    set(test_host velmora_pch_test)
  endif()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|MODULE|SHARED)_LIBRARY$")
      target_precompile_headers(${target} REUSE_FROM velmora_pch_library)
    elseif(type STREQUAL "EXECUTABLE")
      # GoogleTest's header is only usable precompiled with the definitions its target gives.
      get_target_property(links ${target} LINK_LIBRARIES)
      if(links MATCHES "GTest::")
        target_precompile_headers(${target} REUSE_FROM ${test_host})
      else()
        target_precompile_headers(${target} REUSE_FROM velmora_pch_tool)
      endif()
    endif()
  endforeach()
endfunction()
