# tarn_module(<name> [DIR <dir>] [DEPS <targets>...] [TEST_DEPS <targets>...])
#
# Turns src/core/<name> (or DIR) into the static library tarn_<name> from every
# *.cpp that is not a *_test.cpp, and — when tests exist — the test program
# tarn_<name>_test registered with CTest. Globbing keeps adding a file cheap;
# CONFIGURE_DEPENDS makes ninja notice new files.
function(tarn_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT M_DIR)
    set(M_DIR "${CMAKE_SOURCE_DIR}/src/core/${name}")
  endif()
  file(GLOB all_src CONFIGURE_DEPENDS "${M_DIR}/*.cpp")
  set(lib_src "")
  set(test_src "")
  foreach(f ${all_src})
    if(f MATCHES "_test\\.cpp$")
      list(APPEND test_src ${f})
    else()
      list(APPEND lib_src ${f})
    endif()
  endforeach()
  if(lib_src)
    add_library(tarn_${name} STATIC ${lib_src})
    target_link_libraries(tarn_${name} PUBLIC ${M_DEPS})
    set(scope PUBLIC)
  else()
    add_library(tarn_${name} INTERFACE)
    target_link_libraries(tarn_${name} INTERFACE ${M_DEPS})
    set(scope INTERFACE)
  endif()
  target_include_directories(tarn_${name} ${scope} "${CMAKE_SOURCE_DIR}/src")
  tarn_warnings(tarn_${name})
  if(test_src)
    add_executable(tarn_${name}_test ${test_src})
    target_link_libraries(tarn_${name}_test PRIVATE tarn_${name} ${M_TEST_DEPS}
                          GTest::gtest GTest::gtest_main)
    # Helpers every test program may use: tests/support/testsupport.hpp.
    target_include_directories(tarn_${name}_test PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
    target_compile_definitions(tarn_${name}_test PRIVATE
      TARN_SOURCE_ROOT="${CMAKE_SOURCE_DIR}"
      TARN_BINARY_ROOT="${CMAKE_BINARY_DIR}")
    tarn_warnings(tarn_${name}_test)
    # scripts/bin/slang finds the venv through TARN_VENV as well.
    gtest_discover_tests(tarn_${name}_test
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "PATH=${TARN_TEST_PATH}"
                 ENVIRONMENT_MODIFICATION "TARN_VENV=set:${TARN_VENV}")
  endif()
endfunction()

function(tarn_warnings target)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
    -Wformat=2
    # g++ 12 reports these inside libstdc++ itself (std::string, std::variant).
    -Wno-restrict -Wno-maybe-uninitialized -Wno-array-bounds -Wno-stringop-overflow)
  if(TARN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
