# Options for the test programs' own sources only, after the build type's: the test command builds
# the system's code optimised and the tests themselves without (optimising a test finds nothing in
# the code it tests and doubles its compile time).
set(SUITE_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options of the test programs' own sources")

# suite_test(NAME [CONCURRENCY] [CASES] SOURCES ... LIBS ... [DEPENDS programs...]): a GoogleTest
# executable whose cases CTest runs one by one, or the whole program as one test with
# SUITE_TESTS_WHOLE (what the test command does: a process per case costs several times the
# cases' own work, and every program must pass run whole). CASES keeps the cases apart even then:
# for a program of a few long cases, which go faster side by side. CONCURRENCY tests also run under
# ThreadSanitizer (target `concurrency_tests` builds them and the programs they start).
function(suite_test name)
  if(NOT SUITE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "CONCURRENCY;CASES" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} platform_testing GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${SUITE_TEST_COMPILE_OPTIONS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  set(labels unit)
  if(T_CONCURRENCY)
    set(labels concurrency)
    if(NOT TARGET concurrency_tests)
      add_custom_target(concurrency_tests)
    endif()
    add_dependencies(concurrency_tests ${name})
  endif()
  # The time limit only catches a test that hangs (every wait of a test is bounded by itself): a
  # scenario starts dozens of sanitizer-built programs, each taking seconds on a loaded machine.
  if(SUITE_TESTS_WHOLE AND NOT T_CASES)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 1200 LABELS ${labels})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600 LABELS ${labels})
  endif()
endfunction()

# suite_fuzz(NAME SOURCES ... LIBS ... CORPUS dir): a libFuzzer target, built only with SUITE_FUZZ.
function(suite_fuzz name)
  if(NOT SUITE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${name})
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${name} ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS}\n")
endfunction()

# suite_bench(NAME [NO_MAIN] SOURCES ... LIBS ...): a Google Benchmark executable; with NO_MAIN
# the sources bring their own main (options of their own before benchmark::Initialize).
function(suite_bench name)
  if(NOT SUITE_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "NO_MAIN" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  if(NOT B_NO_MAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  endif()
endfunction()

# suite_resources(TARGET FILE.res): compiles the resource description into the target. For a
# program the resources become its own; for a library they are compiled into every program and
# test that links it (the objects travel on their link lines).
function(suite_resources target file)
  get_filename_component(source ${file} ABSOLUTE)
  get_filename_component(stem ${file} NAME_WE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_resources.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND $<TARGET_FILE:rescomp> ${source} --cpp ${output} --depfile ${output}.d
    DEPENDS rescomp ${source}
    DEPFILE ${output}.d
    COMMENT "Compiling resources ${file} of ${target}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    add_library(${target}_resources OBJECT ${output})
    target_link_libraries(${target}_resources PRIVATE platform_win)
    target_link_libraries(${target} INTERFACE $<TARGET_OBJECTS:${target}_resources>)
    add_dependencies(${target} ${target}_resources)
  else()
    target_sources(${target} PRIVATE ${output})
  endif()
endfunction()

# suite_resource_module(NAME FILE.res OUTPUT): compiles a resource description into a resource
# module, a data file that programs load at run time (target NAME builds it).
function(suite_resource_module name file output)
  get_filename_component(source ${file} ABSOLUTE)
  add_custom_command(OUTPUT ${output}
    COMMAND $<TARGET_FILE:rescomp> ${source} --image ${output} --depfile ${output}.d
    DEPENDS rescomp ${source}
    DEPFILE ${output}.d
    COMMENT "Compiling resource module ${file}")
  add_custom_target(${name} DEPENDS ${output})
endfunction()
