# vo_compiled_targets(OUT): every target of the project that compiles
# sources (no interface libraries, no custom targets), in every folder.
# Call after every target is defined.
function(vo_compiled_targets out)
  get_property(dirs DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  set(all_dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    list(APPEND all_dirs ${dir})
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
  endwhile()
  set(found)
  foreach(dir ${all_dirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
        list(APPEND found ${target})
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# vo_map_sources_from_target_folders(): make (the Makefiles generators)
# compiles each target in its own build folder, so ccache hands the compiler
# source paths relative to that folder ("../../../engine/shell/..."), with
# more "../" than the map of the top build folder removes. Each target gets
# the map of its own folder; the compilers try it before the shorter one.
# As for the top folder's map, a definition carries it into ccache's hash.
# Call once, after every target is defined.
function(vo_map_sources_from_target_folders)
  if(NOT CMAKE_GENERATOR MATCHES "Make")
    return()
  endif()
  vo_compiled_targets(targets)
  foreach(target ${targets})
    get_target_property(folder ${target} BINARY_DIR)
    file(RELATIVE_PATH from_folder ${folder} ${CMAKE_SOURCE_DIR})
    string(REGEX REPLACE "/$" "" from_folder "${from_folder}")
    if(from_folder AND NOT from_folder STREQUAL VO_SOURCE_FROM_BUILD)
      target_compile_options(${target} PRIVATE -fmacro-prefix-map=${from_folder}/=)
      target_compile_definitions(${target} PRIVATE VO_SOURCE_ROOT_FROM_FOLDER="${from_folder}")
    endif()
  endforeach()
endfunction()
