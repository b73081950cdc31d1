# The string, number, digest, script-string and file natives: the script
# fixtures that use them, and direct calls over a small machine.
vo_add_engine_test(string_native_tests
  ${CMAKE_SOURCE_DIR}/engine/script/tests/VoScriptTestMain.cpp
  VoNativeHarness.cpp
  StringNativeFixtureTests.cpp
  StringNativeTests.cpp
  NumberNativeTests.cpp
  ScriptStringNativeTests.cpp
  FileNativeTests.cpp
  MD5Tests.cpp
)
target_link_libraries(string_native_tests PRIVATE vo_script_testing)
target_include_directories(string_native_tests PRIVATE ${CMAKE_SOURCE_DIR}/pawn/tests)

# Counts allocations with the replaced operator new: an executable of its own.
vo_add_engine_test(string_native_allocation_tests
  ${CMAKE_SOURCE_DIR}/engine/script/tests/VoScriptTestMain.cpp
  VoNativeHarness.cpp
  StringNativeAllocationTests.cpp
)
target_link_libraries(string_native_allocation_tests PRIVATE vo_script_testing vopawn_counting_new)
target_include_directories(string_native_allocation_tests PRIVATE ${CMAKE_SOURCE_DIR}/pawn/tests)
