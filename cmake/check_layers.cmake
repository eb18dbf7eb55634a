# Fails the build when an include runs against the layers of docs/architecture.md:
# a platform module may include only modules of a lower rank (and itself),
# platform code never includes game code, and game code includes no
# third-party header. Run with -DRL_SOURCE_DIR=<checkout>.

set(ranks
  "math:0"
  "core:1"
  "mesh:2" "store:2" "adnetwork:2"
  "scene:3" "ui:3"
  "anim:4" "input:4" "audio:4" "physics:4"
  "tween:5" "minimap:5" "render:5"
  "shooter:6" "nav:6"
  "app:7")
foreach(entry IN LISTS ranks)
  string(REPLACE ":" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 rank)
  set(rank_${name} ${rank})
endforeach()

set(game_dirs progress frontend mission npc view ads game bot main)
set(problems "")

file(GLOB_RECURSE platform_files "${RL_SOURCE_DIR}/src/platform/*.h" "${RL_SOURCE_DIR}/src/platform/*.cpp")
foreach(f IN LISTS platform_files)
  file(RELATIVE_PATH rel "${RL_SOURCE_DIR}/src/platform" "${f}")
  string(REGEX MATCH "^[^/]+" module "${rel}")
  if(NOT DEFINED rank_${module})
    list(APPEND problems "src/platform/${rel}: module '${module}' has no rank in cmake/check_layers.cmake")
    continue()
  endif()
  file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" path "${line}")
    if(path MATCHES "^platform/([^/]+)/")
      set(dep "${CMAKE_MATCH_1}")
      if(dep STREQUAL module)
        continue()
      endif()
      if(NOT DEFINED rank_${dep})
        list(APPEND problems "src/platform/${rel}: includes unknown module '${dep}'")
      elseif(NOT rank_${dep} LESS rank_${module})
        list(APPEND problems "src/platform/${rel}: '${module}' may not include '${path}' (a module of the same or a higher layer)")
      endif()
    else()
      foreach(g IN LISTS game_dirs)
        if(path MATCHES "^${g}/")
          list(APPEND problems "src/platform/${rel}: platform code may not include the game's '${path}'")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

set(game_globs "")
foreach(g IN ITEMS progress frontend mission npc view ads game bot)
  list(APPEND game_globs "${RL_SOURCE_DIR}/src/${g}/*.h" "${RL_SOURCE_DIR}/src/${g}/*.cpp")
endforeach()
file(GLOB_RECURSE game_files ${game_globs})
foreach(f IN LISTS game_files)
  file(RELATIVE_PATH rel "${RL_SOURCE_DIR}" "${f}")
  file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "[<\"](SDL|GL/|AL/|bullet/|Bullet|btBullet|imgui|sqlite3|nlohmann/|Recast|Detour|DetourCrowd|recastnavigation|assimp|meshoptimizer)")
      list(APPEND problems "${rel}: game code may not include the third-party header in '${line}'")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "layer check failed:\n  ${text}")
endif()
