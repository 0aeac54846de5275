# Helpers that keep each folder's CMake to one line: a library of the folder's sources and a
# unit-test binary of its *_test.cpp files (tests live beside the code they test).
set_property(GLOBAL PROPERTY NORRIN_UNIT_TEST_TARGETS "")

function(norrin_library name folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/src/${folder})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS})
  else()
    # A folder still being written: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_LIBS})
  endif()
  if(tests)
    # One list entry per library: "name|test1|test2..." (a ';' would split the entry).
    string(REPLACE ";" "|" joined "${tests}")
    set_property(GLOBAL APPEND PROPERTY NORRIN_UNIT_TEST_TARGETS "${name}|${joined}")
  endif()
endfunction()

# Unit tests: one binary per folder (linking only that folder's library); integration tests:
# one binary per tests/*_test.cpp file, linking the whole server. Each is a CTest test set.
function(norrin_test_binaries)
  file(GLOB support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  add_library(norrin_test_support STATIC ${support})
  target_include_directories(norrin_test_support PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  # Brotli's decoder is only for tests: the server sends brotli it compressed at build time.
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  # zlib reads gzip as browsers and curl do, beside libdeflate's whole-buffer reading.
  find_package(ZLIB REQUIRED)
  target_link_libraries(norrin_test_support PUBLIC norrin_core GTest::gtest GTest::gmock
                                                   PkgConfig::BROTLIDEC ZLIB::ZLIB)
  target_compile_definitions(norrin_test_support PRIVATE NORRIN_SERVER_BIN="$<TARGET_FILE:server>")

  get_property(entries GLOBAL PROPERTY NORRIN_UNIT_TEST_TARGETS)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" parts "${entry}")
    list(POP_FRONT parts lib)
    string(REPLACE "norrin_" "" short ${lib})
    add_executable(unit_${short} ${parts})
    target_link_libraries(unit_${short} PRIVATE ${lib} norrin_test_support GTest::gtest_main)
    gtest_discover_tests(unit_${short} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endforeach()

  file(GLOB integ_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src IN LISTS integ_srcs)
    get_filename_component(stem ${src} NAME_WE)
    add_executable(${stem} ${src})
    target_link_libraries(${stem} PRIVATE norrin_app norrin_test_support GTest::gtest_main)
    target_compile_definitions(${stem} PRIVATE NORRIN_SERVER_BIN="$<TARGET_FILE:server>"
                                               NORRIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_dependencies(${stem} server)
    gtest_discover_tests(${stem} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS integration)
  endforeach()
endfunction()
