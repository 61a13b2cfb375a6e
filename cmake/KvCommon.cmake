# Shared compile settings and the test helper used by every subsystem.

set(KV_WARNINGS -Wall -Wextra -Wimplicit-fallthrough -Wshadow=local)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(REMOVE_ITEM KV_WARNINGS -Wshadow=local)
  list(APPEND KV_WARNINGS -Wshadow-uncaptured-local)
endif()
if(KV_WERROR)
  list(APPEND KV_WARNINGS -Werror)
endif()

if(KV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

find_program(KV_CCACHE ccache)
if(KV_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${KV_CCACHE})
endif()

# kv_library(name SOURCES ... [DEPS ...]) - a subsystem library; its headers are
# included from the repository root ("s7/S7Connection.h").
function(kv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# kv_test(name SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s] [ENV ...])
# One GoogleTest executable registered as one ctest test. Tests run with a
# private configuration folder (and per-user folder, where the language
# choice lives) so they never touch the user's settings.
function(kv_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${A_TIMEOUT}
    LABELS "${A_LABELS}"
    ENVIRONMENT "KESTRALVIEW_CONFIG_DIR=${CMAKE_BINARY_DIR}/test-config/${name};XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name}/xdg;QT_QPA_PLATFORM=offscreen;KV_BINARY_DIR=${CMAKE_BINARY_DIR};KV_SOURCE_DIR=${PROJECT_SOURCE_DIR};${A_ENV}")
endfunction()

# kv_pfbuild_test(name SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s] [ENV ...])
# A kv_test whose tests make their projects with kv-pfbuild, found through
# KV_PFBUILD; without the tools (KV_TOOLS=OFF) those tests skip.
function(kv_pfbuild_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  set(env ${A_ENV})
  if(KV_TOOLS)
    list(APPEND env "KV_PFBUILD=$<TARGET_FILE:kv-pfbuild>")
  endif()
  set(timeout "")
  if(A_TIMEOUT)
    set(timeout TIMEOUT ${A_TIMEOUT})
  endif()
  kv_test(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS} LABELS ${A_LABELS} ${timeout} ENV ${env})
  if(KV_TOOLS)
    add_dependencies(${name} kv-pfbuild)
  endif()
endfunction()

# kv_fuzz(name SOURCES ... DEPS ... CORPUS dir) - a libFuzzer target (KV_FUZZ
# builds only). ctest replays the stored corpus once; long runs are done by hand:
#   build-asan/<path>/name -max_total_time=600 <corpus dir>
function(kv_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT KV_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  add_test(NAME ${name} COMMAND ${name} -runs=0 ${A_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 600)
endfunction()

# Generated header with the project version, used for the title and the About box.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${PROJECT_BINARY_DIR}/generated/kv_version.h @ONLY)
