# Inventory, entity sound, music, volume, measuring and program-end natives
# over a bare level.
vo_add_engine_test(inventory_sound_tests
  ${CMAKE_SOURCE_DIR}/engine/script/tests/VoScriptTestMain.cpp
  InventoryNativeTests.cpp
  SoundNativeTests.cpp
  MeasureNativeTests.cpp
  ${CMAKE_SOURCE_DIR}/sound/tests/SoundTestData.cpp
)
target_link_libraries(inventory_sound_tests PRIVATE vo_script_testing pawnasm)
target_include_directories(inventory_sound_tests PRIVATE ${CMAKE_SOURCE_DIR}/sound/tests)

# The program ended by a level script or a signal, run as a process.
vo_add_engine_test(program_end_tests ProgramEndTests.cpp)
target_link_libraries(program_end_tests PRIVATE pawnasm)
target_compile_definitions(program_end_tests PRIVATE VO_PROGRAM_PATH="$<TARGET_FILE:voengine_game>"
  VO_HOLD_LIBRARY_PATH="$<TARGET_FILE:vo_test_hold>")
add_dependencies(program_end_tests voengine_game vo_test_hold)

# The isometric ring and the view test on a GL canvas.
vo_add_engine_test(canvas_native_tests
  ${CMAKE_SOURCE_DIR}/engine/script/tests/VoScriptTestMain.cpp
  CanvasNativeTests.cpp
  ${CMAKE_SOURCE_DIR}/engine/render/tests/VoGLTestCanvas.cpp
)
target_link_libraries(canvas_native_tests PRIVATE vo_script_testing pawnasm)
target_include_directories(canvas_native_tests PRIVATE ${CMAKE_SOURCE_DIR}/engine/render/tests)
