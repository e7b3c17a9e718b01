# Benchmarks: plain programs that print their measurements (`make bench`).
if(NOT TARGET fake_server)
  return()
endif()
foreach(name bench_upload bench_local bench_sync)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/bench/${name}.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE quorvel_commands fake_server SQLite::SQLite3 CURL::libcurl)
endforeach()
# The local file's check beside the window, on a 200 MB file and a 1 MB one.
add_executable(bench_integrity ${CMAKE_SOURCE_DIR}/bench/bench_integrity.cpp)
target_include_directories(bench_integrity PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(bench_integrity PRIVATE quorvel_commands SQLite::SQLite3)
# The held sales of the queue_pos_sale baseline are read with the fastest JSON reader at hand.
find_package(simdjson REQUIRED)
target_link_libraries(bench_local PRIVATE simdjson::simdjson)
# Start-up: the program against the least WebKitGTK program that shows the same page.
if(TARGET quorvel-desktop)
  add_executable(startup_minimal ${CMAKE_SOURCE_DIR}/bench/startup_minimal.cpp ${CMAKE_SOURCE_DIR}/src/platform/gtk/assets.cpp
    ${asset_table})
  target_include_directories(startup_minimal PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(startup_minimal PRIVATE PkgConfig::WEBKIT PkgConfig::BROTLI)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  add_executable(bench_startup ${CMAKE_SOURCE_DIR}/bench/bench_startup.cpp)
  target_include_directories(bench_startup PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bench_startup PRIVATE PkgConfig::X11)
endif()
