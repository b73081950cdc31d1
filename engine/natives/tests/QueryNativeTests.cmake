# Collision query, selector, property iteration and name natives: harness
# tables of edge cases the fixtures do not reach.
vo_add_engine_test(query_natives_tests
  ${CMAKE_SOURCE_DIR}/engine/script/tests/VoScriptTestMain.cpp
  CollisionQueryNativeTests.cpp
  SelectorNativeTests.cpp
  PropertyIterationNativeTests.cpp
  NameNativeTests.cpp
)
target_link_libraries(query_natives_tests PRIVATE vo_script_testing pawnasm)
