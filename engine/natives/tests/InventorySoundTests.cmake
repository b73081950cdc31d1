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
