# Entity creation and deletion, iteration and pause natives: a harness of
# the edge cases their fixtures do not reach.
vo_add_engine_test(object_natives_tests
  ${CMAKE_SOURCE_DIR}/engine/script/tests/VoScriptTestMain.cpp
  EntityLifeNativeTests.cpp
  IterationNativeTests.cpp
  PauseNativeTests.cpp
  ${CMAKE_SOURCE_DIR}/sound/tests/SoundTestData.cpp
)
target_link_libraries(object_natives_tests PRIVATE vo_script_testing pawnasm)
target_include_directories(object_natives_tests PRIVATE ${CMAKE_SOURCE_DIR}/sound/tests)
