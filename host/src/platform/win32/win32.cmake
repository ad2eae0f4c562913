# The Windows platform layer and the program's Windows resources. Included from host/cross/CMakeLists.txt after
# imaging.cmake; defines tesvo_platform_win32, tesvo_resources_win32 and the test program win32_tests.
set(WIN32_LAYER "${CMAKE_CURRENT_LIST_DIR}")
get_filename_component(WIN32_HOST "${WIN32_LAYER}/../../.." ABSOLUTE)

add_library(tesvo_platform_win32 STATIC
  "${WIN32_LAYER}/platform_win32.cpp" "${WIN32_LAYER}/capture_win32.cpp" "${WIN32_LAYER}/clipboard_win32.cpp"
  "${WIN32_LAYER}/registry_win32.cpp" "${WIN32_LAYER}/private_folder_win32.cpp"
  "${WIN32_LAYER}/system_text.cpp" "${WIN32_LAYER}/files_win32.cpp" "${WIN32_HOST}/src/platform/capture.cpp")
target_include_directories(tesvo_platform_win32 PUBLIC "${WIN32_HOST}/src")
target_compile_definitions(tesvo_platform_win32 PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0A00)
# uuid holds the FOLDERID_ constants; it is named, not left to the toolchain's default libraries.
target_link_libraries(tesvo_platform_win32 PUBLIC tesvo_imaging user32 gdi32 shell32 ole32 advapi32 uuid)
target_sources(tesvo_platform_win32 PRIVATE
  "${WIN32_LAYER}/hotkeys_win32.cpp" "${WIN32_LAYER}/icon_win32.cpp" "${WIN32_LAYER}/tray_win32.cpp"
  "${WIN32_LAYER}/session_win32.cpp")

# The resources, linked into a program as an object library: icon group 32512 (the six PNG-stored images of
# icons/icon.ico), the version block and the manifest.
set(TESVO_ICON "${WIN32_HOST}/icons/icon.ico")
set(TESVO_MANIFEST "${WIN32_LAYER}/tesvo.manifest")
configure_file("${WIN32_LAYER}/tesvo.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/tesvo.rc" @ONLY)
set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/tesvo.rc" PROPERTIES
  OBJECT_DEPENDS "${TESVO_ICON};${TESVO_MANIFEST}")
add_library(tesvo_resources_win32 OBJECT "${CMAKE_CURRENT_BINARY_DIR}/tesvo.rc")

if(TARGET GTest::gtest)
  file(GLOB WIN32_TEST_SOURCES CONFIGURE_DEPENDS "${WIN32_HOST}/tests/win32/*.cpp")
  add_executable(win32_tests ${WIN32_TEST_SOURCES} $<TARGET_OBJECTS:tesvo_resources_win32>)
  target_include_directories(win32_tests PRIVATE "${WIN32_HOST}/tests")
  target_link_libraries(win32_tests PRIVATE tesvo_platform_win32 tesvo_app tesvo_catalogue GTest::gtest
    GTest::gtest_main version)
  # A second clipboard client for the held-clipboard case, beside the tests.
  add_executable(clipboard_holder "${WIN32_HOST}/tests/win32/helpers/clipboard_holder.cpp")
  target_link_options(clipboard_holder PRIVATE -municode)
  target_link_libraries(clipboard_holder PRIVATE user32)
  # The other end of a named pipe for the peer check.
  add_executable(pipe_client "${WIN32_HOST}/tests/win32/helpers/pipe_client.cpp")
  target_link_options(pipe_client PRIVATE -municode)
  add_dependencies(win32_tests clipboard_holder pipe_client)
endif()
