# The fake business server: a library for the tests, and the standalone sample server.
file(GLOB fake_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fake_server/*.cpp)
list(FILTER fake_srcs EXCLUDE REGEX ".*/sample_main\\.cpp$")
if(NOT fake_srcs)
  message(FATAL_ERROR "tests/fake_server holds no source of the fake server")
endif()
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(fake_server STATIC ${fake_srcs})
target_include_directories(fake_server PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
# Where make-certs.sh lives, whatever the compiler makes of __FILE__.
target_compile_definitions(fake_server PRIVATE QUORVEL_FAKE_SERVER_DIR="${CMAKE_SOURCE_DIR}/tests/fake_server")
target_link_libraries(fake_server PUBLIC PkgConfig::HTTPLIB nlohmann_json::nlohmann_json OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
add_executable(sample_server ${CMAKE_SOURCE_DIR}/tests/fake_server/sample_main.cpp)
target_link_libraries(sample_server PRIVATE fake_server)

# One test program per folder of tests/ (C++ only).
foreach(dir support platform host offline transfers)
  file(GLOB test_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT test_srcs)
    message(FATAL_ERROR "tests/${dir} holds no test")
  else()
    add_executable(${dir}_tests ${test_srcs})
    target_include_directories(${dir}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
    target_compile_definitions(${dir}_tests PRIVATE QUORVEL_TEST_SLOWDOWN=${QUORVEL_TEST_SLOWDOWN})
    target_link_libraries(${dir}_tests PRIVATE quorvel_commands GTest::gtest GTest::gmock GTest::gtest_main)
    # Texts that the host's and the page's tests both read.
    target_compile_definitions(${dir}_tests PRIVATE QUORVEL_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
    if(TARGET fake_server)
      target_link_libraries(${dir}_tests PRIVATE fake_server)
    endif()
    gtest_discover_tests(${dir}_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QUORVEL_TEST_CERTS=${CMAKE_BINARY_DIR}/certs")
  endif()
endforeach()

# Closes the program's window as a user does, for the end-to-end test of the run script.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_executable(close_window ${CMAKE_SOURCE_DIR}/tests/e2e/close_window.cpp)
target_link_libraries(close_window PRIVATE PkgConfig::X11)

# A Result left unread fails the build: this file drops one, built with the project's flags.
add_library(dropped_result_check OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/build_checks/dropped_result.cpp)
target_include_directories(dropped_result_check PRIVATE ${CMAKE_SOURCE_DIR}/src)
add_test(NAME result_cannot_be_dropped
  COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target dropped_result_check)
set_tests_properties(result_cannot_be_dropped PROPERTIES
  PASS_REGULAR_EXPRESSION "error: ignoring returned value of type [^\n]*Result")

# The host's layers: reads src/ as it stands when the test runs.
add_executable(layers_tests ${CMAKE_SOURCE_DIR}/tests/build_checks/layers_test.cpp)
target_compile_definitions(layers_tests PRIVATE QUORVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(layers_tests PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
gtest_discover_tests(layers_tests DISCOVERY_TIMEOUT 60)
