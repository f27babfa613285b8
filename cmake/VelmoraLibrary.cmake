# velmora_library(<target> DEPS <targets...> [LIBS <external targets...>])
#
# Builds every .cpp under src/<folder>/src (and src/<folder>/*.cpp) into one static
# library with position-independent code. Public headers live in
# src/<folder>/include/<namespace>/...; sources may include private headers
# from src/<folder>/src.
function(velmora_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC velmora_flags ${ARG_DEPS} PRIVATE ${ARG_LIBS})
endfunction()

# velmora_test(<target> DEPS <targets...>): every .cpp in this tests folder, one
# GoogleTest binary, cases registered with ctest. Each run of the binary works in its own
# temporary folder, removed when it ends (tests/support/temp_folder_environment.cpp).
function(velmora_test target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${target} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/temp_folder_environment.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    VELMORA_SHARED_DATA="${VELMORA_SHARED_DATA}"
    VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
