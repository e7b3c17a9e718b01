# The desktop program: the GTK/WebKitGTK shell, the run step and the compiled-in page.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 javascriptcoregtk-4.1 libsoup-3.0)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

# Build tool: ui/dist -> a source holding every file as a brotli stream and the script digest.
add_executable(gen_assets ${CMAKE_SOURCE_DIR}/tools/gen_assets.cpp)
target_link_libraries(gen_assets PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)

file(GLOB_RECURSE ui_dist_files CONFIGURE_DEPENDS ${QUORVEL_UI_DIST}/*)
set(asset_table ${CMAKE_BINARY_DIR}/generated/asset_table.cpp)
set(window_icon ${CMAKE_SOURCE_DIR}/icons/128x128.png)
add_custom_command(
  OUTPUT ${asset_table}
  COMMAND gen_assets ${asset_table} ${QUORVEL_UI_DIST} ${window_icon}
  DEPENDS gen_assets ${ui_dist_files} ${window_icon}
  COMMENT "Compiling the user interface into the asset table"
  VERBATIM)

file(GLOB shell_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/gtk/*.cpp)
add_executable(quorvel-desktop
  ${CMAKE_SOURCE_DIR}/src/main.cpp
  ${CMAKE_SOURCE_DIR}/src/lib.cpp
  ${shell_srcs}
  ${asset_table})
target_include_directories(quorvel-desktop PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(quorvel-desktop PRIVATE
  quorvel_commands quorvel_roots PkgConfig::WEBKIT PkgConfig::BROTLI OpenSSL::Crypto Threads::Threads)
# JavaScriptCore is built without type information, which UBSan's vptr check needs.
if(QUORVEL_SANITIZE MATCHES "undefined")
  target_compile_options(quorvel-desktop PRIVATE -fno-sanitize=vptr)
  target_link_options(quorvel-desktop PRIVATE -fno-sanitize=vptr)
endif()
