# libFuzzer targets of the readers of game data, built with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer.
#
# With VO_FUZZ every library of the build is instrumented; the targets are
# left out of the default build (`cmake --build . --target vo_fuzz_targets`)
# and CTest replays each target's seed corpus and regression inputs once
# (label "fuzz"): a replay, not a fuzzing run. tools/fuzz.sh fuzzes.
option(VO_FUZZ "Build the libFuzzer targets of the readers (clang only)" OFF)
set(VO_FUZZING OFF)
if(VO_FUZZ)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(VO_FUZZING ON)
    # The system Cal3D library carries no type information, which the
    # vptr check needs for every class the entities and images derive from it.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                        -fno-sanitize-recover=undefined -fno-sanitize=vptr)
    add_link_options(-fsanitize=address,undefined)
    add_custom_target(vo_fuzz_targets)
  else()
    message(STATUS "the fuzz targets need clang (configure with CC=clang CXX=clang++)")
  endif()
endif()

# Seed corpora and regression inputs live beside each target's source:
# <folder>/corpus/<target>/ and <folder>/regressions/<target>/.
set(VO_HOSTILE_DIR "${VO_SHARED_DIR}/fixtures/hostile")

# vo_add_fuzz_target(NAME src... LIBS lib... [INPUTS file-or-folder...])
# A libFuzzer executable and a CTest replay of its inputs: the folders
# corpus/NAME and regressions/NAME beside the source, and INPUTS.
function(vo_add_fuzz_target name)
  cmake_parse_arguments(F "" "" "LIBS;INPUTS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${F_UNPARSED_ARGUMENTS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_definitions(${name} PRIVATE
    VO_SHARED_DIR="${VO_SHARED_DIR}" VO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(vo_fuzz_targets ${name})

  set(inputs "")
  foreach(dir corpus regressions)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${name})
      list(APPEND inputs ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${name})
    endif()
  endforeach()
  foreach(input ${F_INPUTS})
    if(NOT IS_ABSOLUTE ${input})
      set(input ${CMAKE_CURRENT_SOURCE_DIR}/${input})
    endif()
    list(APPEND inputs ${input})
  endforeach()
  # tools/fuzz.sh reads the list of inputs from here.
  list(JOIN inputs "\n" lines)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.inputs "${lines}\n")
  set_property(GLOBAL APPEND PROPERTY VO_FUZZ_TARGETS ${name})
  if(inputs)
    add_test(NAME fuzz.${name}
             COMMAND ${CMAKE_SOURCE_DIR}/tools/fuzz-replay.sh $<TARGET_FILE:${name}> ${inputs})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  endif()
endfunction()
