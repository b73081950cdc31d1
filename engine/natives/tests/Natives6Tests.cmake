# Property, object, selector and measuring natives: their fixtures and a
# harness of edge cases.
vo_add_engine_test(natives6_tests
  ${CMAKE_SOURCE_DIR}/engine/script/tests/VoScriptTestMain.cpp
  Natives6FixtureTests.cpp
  VoNativeCanvas.cpp
  TextControlNativeTests.cpp
  DrawingNativeTests.cpp
  PropertyNativeTests.cpp
  DifficultyNativeTests.cpp
  WalkChangeNativeTests.cpp
)
target_link_libraries(natives6_tests PRIVATE vo_script_testing pawnasm)
