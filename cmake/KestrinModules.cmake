# kestrin_module(folder DEPS ...): the folder's .cpp files become the static library kestrin_<name>, where
# name is the folder's last component. Nothing is made for a folder without sources yet. Dependencies on
# modules that do not exist (yet) are skipped, so the order of landing does not matter.
function(kestrin_module folder)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  get_filename_component(name ${folder} NAME)
  set(target kestrin_${name})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  kestrin_warnings(${target})
  if(KESTRIN_TEST_SEAMS)
    target_compile_definitions(${target} PUBLIC KESTRIN_TEST_SEAMS=1)
  endif()
  foreach(dep IN LISTS M_DEPS)
    if(TARGET ${dep})
      target_link_libraries(${target} PUBLIC ${dep})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KESTRIN_MODULES ${target})
endfunction()

# kestrin_test_folder(folder): every .cpp under tests/<folder> goes into one GoogleTest executable linked
# with the module, the test support kit and gtest_main; each test case is one ctest test.
function(kestrin_test_folder folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(folder STREQUAL "support")
    list(FILTER sources INCLUDE REGEX "_test\\.cpp$")  # the kit's other sources are its library
  endif()
  if(KESTRIN_ONLY_TESTS)
    kestrin_keep_matching_tests(sources)
  endif()
  # The galleries run in the Release build only (`make test-asan` leaves them out): the sanitized build does not
  # compile them.
  if(KESTRIN_SANITIZE)
    list(FILTER sources EXCLUDE REGEX "_gallery_test\\.cpp$")
  endif()
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name ${folder})
  set(target tests_${name})
  add_executable(${target} ${sources})
  kestrin_warnings(${target})
  get_property(modules GLOBAL PROPERTY KESTRIN_MODULES)
  target_link_libraries(${target} PRIVATE ${modules} GTest::gtest GTest::gmock GTest::gtest_main)
  if(TARGET kestrin_test_support)
    target_link_libraries(${target} PRIVATE kestrin_test_support)
  endif()
  target_compile_definitions(${target} PRIVATE KESTRIN_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
                                                KESTRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Test code only sets up cases and compares results: in an optimised build it compiles at -O0, in a third
  # less time, while the modules it drives keep the build's level.
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$" OR KESTRIN_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  # The sanitizer build checks the modules under both sanitizers. Test code keeps AddressSanitizer (its buffers
  # are what the modules write into) but not UndefinedBehaviorSanitizer, which is a third of its compile time.
  if(KESTRIN_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  # Test sources are compiled several to a unit: most of a test source's compile time is GoogleTest's headers.
  if(KESTRIN_UNITY_TESTS GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTRIN_UNITY_TESTS})
  endif()
  # Tests that open SDL choose its headless drivers themselves when the environment names none.
  kestrin_labelled_tests(${target} "${sources}")
endfunction()

# kestrin_test_kind(source out_var): the ctest label of a test source's tests. gallery: the picture galleries
# (*_gallery_test.cpp); program: tests that run the built program (program*_test.cpp); window: tests that open a
# real window on a private Xvfb server (they include support/xvfb.h); unit: every other test.
function(kestrin_test_kind source out_var)
  get_filename_component(file ${source} NAME)
  if(file MATCHES "_gallery_test\\.cpp$")
    set(kind gallery)
  elseif(file MATCHES "^program[a-z_]*_test\\.cpp$")
    set(kind program)
  else()
    file(STRINGS ${source} xvfb REGEX "^#include \"support/xvfb\\.h\"")
    if(xvfb)
      set(kind window)
    else()
      set(kind unit)
    endif()
  endif()
  set(${out_var} ${kind} PARENT_SCOPE)
endfunction()

# The environment of every test process. glibc's allocator hands a freed block of more than 128 KB (at first)
# straight back to the system and trims the heap's top past twice that, so the pictures, surfaces and textures the
# screen tests make and free case after case were mapped afresh and faulted in page by page each time: two thirds
# of a gallery's time on a virtual machine. Up to 32 MB a block now comes from the heap, and up to 256 MB of freed
# space at its top is kept for the next case.
set(KESTRIN_TEST_ENVIRONMENT "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456")

# kestrin_labelled_tests(target sources): the executable's tests, labelled with their source's kind (ctest -L unit,
# -L window, -L program, -L gallery). A suite takes the kind of the first of its sources in the order gallery,
# program, window; the unit tests are the rest, so no test is left out or listed twice. Each test case is one
# ctest test, or with KESTRIN_TEST_SHARDS each kind runs as that many shards.
function(kestrin_labelled_tests target sources)
  set(kinds gallery program window)
  foreach(kind IN LISTS kinds)
    set(filter_${kind})
  endforeach()
  set(taken)
  foreach(kind IN LISTS kinds)
    foreach(source IN LISTS sources)
      kestrin_test_kind(${source} source_kind)
      if(NOT source_kind STREQUAL kind)
        continue()
      endif()
      file(STRINGS ${source} lines REGEX "^TEST(_F|_P)?\\(")
      foreach(line IN LISTS lines)
        if(NOT line MATCHES "^TEST(_F|_P)?\\(([A-Za-z0-9_]+),")
          continue()
        endif()
        set(suite ${CMAKE_MATCH_2})
        if(CMAKE_MATCH_1 STREQUAL "_P")
          set(pattern "*/${suite}.*")
        else()
          set(pattern "${suite}.*")
        endif()
        if(NOT pattern IN_LIST taken)
          list(APPEND taken ${pattern})
          list(APPEND filter_${kind} ${pattern})
        endif()
      endforeach()
    endforeach()
  endforeach()
  foreach(kind IN LISTS kinds)
    if(filter_${kind})
      list(JOIN filter_${kind} ":" filter)
      kestrin_kind_tests(${target} ${kind} "${filter}")
    endif()
  endforeach()
  set(filter)
  if(taken)
    list(JOIN taken ":" filter)
    set(filter "-${filter}")
  endif()
  kestrin_kind_tests(${target} unit "${filter}")
endfunction()

# kestrin_kind_tests(target kind filter): the test cases the GoogleTest filter picks (all when it is empty), with
# the label kind: each case a ctest test, or KESTRIN_TEST_SHARDS shards each running its share in one process
# (GoogleTest's sharding). The sanitizer builds and `make test` shard: there a process's start costs more than
# most test cases.
function(kestrin_kind_tests target kind filter)
  if(NOT KESTRIN_TEST_SHARDS GREATER 0)
    if(filter)
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
                           TEST_LIST ${target}_${kind} PROPERTIES LABELS ${kind}
                           ENVIRONMENT "${KESTRIN_TEST_ENVIRONMENT}")
    else()
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${kind}
                           ENVIRONMENT "${KESTRIN_TEST_ENVIRONMENT}")
    endif()
    return()
  endif()
  set(environment "${KESTRIN_TEST_ENVIRONMENT}" "GTEST_TOTAL_SHARDS=${KESTRIN_TEST_SHARDS}")
  if(filter)
    list(APPEND environment "GTEST_FILTER=${filter}")
  endif()
  math(EXPR last "${KESTRIN_TEST_SHARDS} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${target}.${kind}.shard${index} COMMAND ${target})
    set_tests_properties(${target}.${kind}.shard${index} PROPERTIES LABELS ${kind}
      ENVIRONMENT "${environment};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# kestrin_keep_matching_tests(list_var): keeps the test sources holding at least one test whose full name
# (Suite.Name) matches the regular expression KESTRIN_ONLY_TESTS, and the folder's helper sources (those holding
# no test). The ThreadSanitizer build uses it to build the threaded tests alone.
function(kestrin_keep_matching_tests list_var)
  set(kept)
  foreach(source IN LISTS ${list_var})
    file(STRINGS ${source} lines REGEX "^TEST(_F|_P)?\\(")
    if(NOT lines)
      list(APPEND kept ${source})
      continue()
    endif()
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^TEST(_F|_P)?\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\)")
        continue()
      endif()
      set(name "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
      if(name MATCHES "${KESTRIN_ONLY_TESTS}")
        list(APPEND kept ${source})
        break()
      endif()
    endforeach()
  endforeach()
  set(${list_var} ${kept} PARENT_SCOPE)
endfunction()
