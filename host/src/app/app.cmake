# The host's own logic and its toolkit-free tests, shared by the native build and the Windows cross build.
get_filename_component(TESVO_APP_HOST "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(TESVO_APP_SOURCES)
foreach(name catalogue shell_context page_server commands lifecycle export_file export_commands capture bridge_call
             key_chord shortcut_settings tray drag_out_files render_crashes)
  list(APPEND TESVO_APP_SOURCES "${TESVO_APP_HOST}/src/app/${name}.cpp")
endforeach()
set(TESVO_APP_TESTS)
foreach(name catalogue shell_context commands lifecycle page_server export_commands capture bridge_call key_chord
             shortcut_settings tray drag_out_files render_crashes)
  list(APPEND TESVO_APP_TESTS "${TESVO_APP_HOST}/tests/${name}_test.cpp")
endforeach()
