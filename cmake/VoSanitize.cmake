# The whole build and every test under AddressSanitizer and
# UndefinedBehaviorSanitizer (GCC or clang): configure with -DVO_SANITIZE=ON
# in a folder of its own (tools/test.sh uses build-asan). The tests run with
# the leak suppressions of tools/fuzz-leaks.supp (see tools/test.sh).
option(VO_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VO_SANITIZE)
  if(VO_FUZZ)
    message(FATAL_ERROR "VO_SANITIZE and VO_FUZZ are separate builds")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Tests whose deliberate faults the sanitizers would catch first skip
  # themselves (VO_SKIP_UNDER_SANITIZER in engine/testing/VoSanitizer.h).
  add_compile_definitions(VO_SANITIZER_BUILD=1)
  # Instrumented code runs a few times slower: the longest tests (the Pawn
  # machine's exhaustive runs) take over a minute on a busy machine.
  set(VO_TEST_TIMEOUT 360)
  # A whole test executable, one CTest entry there (see vo_register_tests).
  set(VO_WHOLE_TEST_TIMEOUT 1500)
endif()

# vo_sanitize_cal3d_users(): the system Cal3D library is built without type
# information, which the vptr check needs for every Cal3D object it meets
# (GCC does not even link such a check). The check is turned off in the
# source files that include Cal3D's headers, and only there. It is off as
# well in the files that use the toolkit's wxDynamicCast, whose compile-time
# check static-casts the object to the asked class before the run-time test
# (the vptr check reports that cast for every object of another class).
# Call once, after every target is defined.
function(vo_sanitize_cal3d_users)
  if(NOT VO_SANITIZE)
    return()
  endif()
  vo_compiled_targets(targets)
  foreach(target ${targets})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(source MATCHES "^\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${source})
        set(source ${source_dir}/${source})
      endif()
      if(NOT source MATCHES "\\.(cpp|cc|cxx)$" OR NOT EXISTS ${source})
        continue()
      endif()
      file(STRINGS ${source} vptr_exempt REGEX "^[ \t]*#[ \t]*include[ \t]*<cal3d/|wxDynamicCast\\(")
      if(vptr_exempt)
        set_property(SOURCE ${source} TARGET_DIRECTORY ${target}
                     APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=vptr)
      endif()
    endforeach()
  endforeach()
endfunction()
