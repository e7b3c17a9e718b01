# Benchmarks: plain programs that print their measurements (`make bench`).
if(NOT TARGET fake_server)
  return()
endif()
add_executable(bench_upload ${CMAKE_SOURCE_DIR}/bench/bench_upload.cpp)
target_include_directories(bench_upload PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(bench_upload PRIVATE quorvel_commands fake_server)
