# Helpers shared by every library, test, benchmark and fuzz target.

if(NOT QM_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  enable_testing()
endif()

# qm_library(name SOURCES ... DEPENDS ...): a library with include/ public and src/ private.
function(qm_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# qm_test(name [TSAN] [HOST] SOURCES ... DEPENDS ...): a GoogleTest binary whose cases CTest
# lists one by one. TSAN marks a test of concurrent code: the ThreadSanitizer build (QM_TSAN)
# builds and runs only those, with the label "tsan". HOST marks a test of the program's own
# commands, labelled "host" and built by the target host-tests, which the sanitizer build runs.
# A skipped case counts as skipped, not passed.
function(qm_test name)
  if(QM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "TSAN;HOST" "" "SOURCES;DEPENDS" ${ARGN})
  if(QM_TSAN AND NOT ARG_TSAN)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} qm-test-support GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests read their data from the tree only, so that they pass in any clone.
  target_compile_definitions(${name} PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(labels "")
  if(ARG_TSAN)
    list(APPEND labels tsan)
  endif()
  if(ARG_HOST)
    list(APPEND labels host)
    qm_host_test(${name})
  endif()
  set(properties SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(labels)
    list(APPEND properties LABELS ${labels})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                       PROPERTIES ${properties})
endfunction()

# qm_host_test(target): the test program joins the target host-tests.
function(qm_host_test target)
  if(NOT TARGET host-tests)
    add_custom_target(host-tests)
  endif()
  add_dependencies(host-tests ${target})
endfunction()

# qm_bench(name SOURCES ... DEPENDS ...): a Google Benchmark binary; never run as a test.
function(qm_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# qm_fuzz(name SOURCES ... DEPENDS ... CORPUS dir): a libFuzzer target with its seed corpus.
function(qm_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY QM_FUZZ_TARGETS "$<TARGET_FILE:${name}>=${ARG_CORPUS}")
  set_property(GLOBAL APPEND PROPERTY QM_FUZZ_TARGET_NAMES ${name})
endfunction()
