# Includes run downward. platform/ includes only itself, core/ only platform/
# and itself; in app/ each folder is an area and the areas stand in this
# order, from the bottom up. A file may include its own area and any area
# before it, never one after it; main.cpp, at the root of app/, is above them
# all. CONTRIBUTING.md says what each area holds.
set(ZE_APP_AREA_ORDER
  Support Resources Models Domain Storage Network Account Capture Diary Backup Ingestion Sync
  Analysis Timeline Library AI Habits
  Design Presentation Views Shell)

# Scans the #include "…" lines of every source under `root` (its platform/,
# core/ and app/ folders) and stops with one line per include that runs
# upward, or per area the order does not name.
function(ze_check_area_order root)
  set(layers platform core app)
  set(problems "")
  foreach(layer IN LISTS layers)
    file(GLOB_RECURSE sources ${root}/${layer}/*.h ${root}/${layer}/*.cpp)
    list(FIND layers ${layer} layer_rank)
    foreach(source IN LISTS sources)
      file(RELATIVE_PATH name ${root} ${source})
      # The area of the including file: app/<Area>/…; a file at the root of
      # app/ is above every area.
      set(area "")
      set(area_rank 1000)
      if(layer STREQUAL "app" AND name MATCHES "^app/([^/]+)/")
        set(area ${CMAKE_MATCH_1})
        list(FIND ZE_APP_AREA_ORDER ${area} area_rank)
        if(area_rank EQUAL -1)
          list(APPEND problems "${name}: the area ${area} has no place in the order of areas (cmake/AreaOrder.cmake)")
          continue()
        endif()
      endif()
      file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line IN LISTS lines)
        if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
          continue()
        endif()
        set(included ${CMAKE_MATCH_1})
        # An app header may be named from app/ or from inside it.
        if(NOT included MATCHES "^(platform|core|app)/" AND included MATCHES "^([^/]+)/")
          list(FIND ZE_APP_AREA_ORDER ${CMAKE_MATCH_1} bare_rank)
          if(NOT bare_rank EQUAL -1)
            set(included "app/${included}")
          endif()
        endif()
        if(NOT included MATCHES "^(platform|core|app)/")
          continue()
        endif()
        set(target_layer ${CMAKE_MATCH_1})
        list(FIND layers ${target_layer} target_layer_rank)
        if(target_layer_rank GREATER layer_rank)
          list(APPEND problems "${name} includes ${included}: ${layer}/ sits below ${target_layer}/")
          continue()
        endif()
        if(NOT layer STREQUAL "app" OR NOT target_layer STREQUAL "app")
          continue()
        endif()
        if(NOT included MATCHES "^app/([^/]+)/")
          continue()
        endif()
        set(target_area ${CMAKE_MATCH_1})
        list(FIND ZE_APP_AREA_ORDER ${target_area} target_rank)
        if(target_rank EQUAL -1)
          list(APPEND problems "${name} includes ${included}: the area ${target_area} has no place in the order of areas (cmake/AreaOrder.cmake)")
        elseif(target_rank GREATER area_rank)
          list(APPEND problems "${name} includes ${included}: ${area} sits below ${target_area}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Includes that run upward (the order of areas is in cmake/AreaOrder.cmake and CONTRIBUTING.md):\n  ${text}\n")
  endif()
endfunction()

# cmake -DZE_AREA_ORDER_ROOT=<tree> -P cmake/AreaOrder.cmake
if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT ZE_AREA_ORDER_ROOT)
    get_filename_component(ZE_AREA_ORDER_ROOT ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
  endif()
  ze_check_area_order(${ZE_AREA_ORDER_ROOT})
  if(ZE_AREA_ORDER_STAMP)
    file(TOUCH ${ZE_AREA_ORDER_STAMP})
  endif()
endif()
