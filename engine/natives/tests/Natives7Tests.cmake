# Game-state natives: their fixtures and a harness of edge cases.
vo_add_engine_test(natives7_tests
  ${CMAKE_SOURCE_DIR}/engine/script/tests/VoScriptTestMain.cpp
  Natives7FixtureTests.cpp
  Natives7HarnessTests.cpp
)
target_link_libraries(natives7_tests PRIVATE vo_script_testing pawnasm)
