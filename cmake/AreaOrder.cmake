# Includes run downward. platform/ includes only itself, core/ only platform/
# and itself; in app/ each folder is an area and the areas stand in this
# order, from the bottom up. A file may include its own area and any area
# before it, never one after it; main.cpp, at the root of app/, is above them
# all. CONTRIBUTING.md says what each area holds.
set(ZE_APP_AREA_ORDER
  Support Resources Models Domain Storage Network Account Capture Diary Backup Ingestion Sync
  Analysis Timeline Library AI Habits
  Design Presentation Views Shell)

# Resolves what an include line names to a path under `root` (platform/…,
# core/… or app/…), or to nothing for a header from outside the tree. Quoted
# names are looked up beside the including file first, as the compiler does,
# then from the include roots (the tree and app/); angled names only from the
# include roots.
function(ze_resolve_include root source form included out)
  set(resolved "")
  get_filename_component(dir ${source} DIRECTORY)
  if(form STREQUAL "\"" AND (included MATCHES "^\\.\\.?/" OR EXISTS ${dir}/${included}))
    get_filename_component(absolute ${dir}/${included} ABSOLUTE)
    file(RELATIVE_PATH resolved ${root} ${absolute})
    if(resolved MATCHES "^\\.\\./")
      set(resolved "")
    endif()
  elseif(included MATCHES "^(platform|core|app)/")
    set(resolved ${included})
  elseif(included MATCHES "^([^/]+)/")
    # An app header may be named from app/ or from inside it.
    list(FIND ZE_APP_AREA_ORDER ${CMAKE_MATCH_1} bare_rank)
    if(NOT bare_rank EQUAL -1)
      set(resolved "app/${included}")
    endif()
  endif()
  set(${out} "${resolved}" PARENT_SCOPE)
endfunction()

# Scans the #include lines of every source under `root` (its platform/,
# core/ and app/ folders), in every form ("app/…", "Area/…", "../…",
# <app/…>), and stops with one line per include that runs upward, per area
# the order does not name, and per page that includes another page.
function(ze_check_area_order root)
  get_filename_component(root ${root} ABSOLUTE)
  set(layers platform core app)
  set(problems "")
  foreach(layer IN LISTS layers)
    file(GLOB_RECURSE sources ${root}/${layer}/*.h ${root}/${layer}/*.cpp)
    list(FIND layers ${layer} layer_rank)
    foreach(source IN LISTS sources)
      file(RELATIVE_PATH name ${root} ${source})
      # The area of the including file: app/<Area>/…; a file at the root of
      # app/ is above every area. A page is the folder under app/Views/.
      set(area "")
      set(area_rank 1000)
      set(page "")
      if(layer STREQUAL "app" AND name MATCHES "^app/([^/]+)/")
        set(area ${CMAKE_MATCH_1})
        list(FIND ZE_APP_AREA_ORDER ${area} area_rank)
        if(area_rank EQUAL -1)
          list(APPEND problems "${name}: the area ${area} has no place in the order of areas (cmake/AreaOrder.cmake)")
          continue()
        endif()
        if(name MATCHES "^app/Views/([^/]+)/")
          set(page ${CMAKE_MATCH_1})
        endif()
      endif()
      file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
      foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
          set(form "\"")
        elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
          set(form "<")
        else()
          continue()
        endif()
        set(included ${CMAKE_MATCH_1})
        ze_resolve_include(${root} ${source} "${form}" "${included}" target)
        if(NOT target MATCHES "^(platform|core|app)/")
          continue()
        endif()
        set(target_layer ${CMAKE_MATCH_1})
        # Named as resolved, with the written form beside it when they differ.
        if(included MATCHES "^\\.\\.?/")
          set(included "${included} (${target})")
        else()
          set(included ${target})
        endif()
        list(FIND layers ${target_layer} target_layer_rank)
        if(target_layer_rank GREATER layer_rank)
          list(APPEND problems "${name} includes ${included}: ${layer}/ sits below ${target_layer}/")
          continue()
        endif()
        if(NOT layer STREQUAL "app" OR NOT target_layer STREQUAL "app")
          continue()
        endif()
        if(NOT target MATCHES "^app/([^/]+)/")
          continue()
        endif()
        set(target_area ${CMAKE_MATCH_1})
        list(FIND ZE_APP_AREA_ORDER ${target_area} target_rank)
        if(target_rank EQUAL -1)
          list(APPEND problems "${name} includes ${included}: the area ${target_area} has no place in the order of areas (cmake/AreaOrder.cmake)")
        elseif(target_rank GREATER area_rank)
          list(APPEND problems "${name} includes ${included}: ${area} sits below ${target_area}")
        elseif(page AND target MATCHES "^app/Views/([^/]+)/" AND NOT CMAKE_MATCH_1 STREQUAL page)
          list(APPEND problems "${name} includes ${included}: the page ${page} reaches into the page ${CMAKE_MATCH_1} (what pages share lives in Design/ or Presentation/)")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Includes that run upward or across pages (the order of areas is in cmake/AreaOrder.cmake and CONTRIBUTING.md):\n  ${text}\n")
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
