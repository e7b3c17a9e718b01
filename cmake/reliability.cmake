# The crash loop: sales and offline changes, a sync under network faults killed with SIGKILL,
# checked against the fake server after every round. `make test` runs a few rounds through
# CTest; `make soak` runs it for a given time.
if(TARGET fake_server)
  add_executable(crash_loop ${CMAKE_SOURCE_DIR}/tests/crash/crash_loop.cpp)
  target_include_directories(crash_loop PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(crash_loop PRIVATE quorvel_commands fake_server SQLite::SQLite3)
  set(QUORVEL_CRASH_ROUNDS 120 CACHE STRING "Rounds of the crash loop that make test runs")
  add_test(NAME crash_loop COMMAND crash_loop --rounds ${QUORVEL_CRASH_ROUNDS})
  math(EXPR crash_loop_limit "280 * ${QUORVEL_TEST_SLOWDOWN}")
  set_tests_properties(crash_loop PROPERTIES TIMEOUT ${crash_loop_limit} ENVIRONMENT "QUORVEL_TEST_CERTS=${CMAKE_BINARY_DIR}/certs")
endif()
