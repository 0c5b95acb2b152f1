# Runs the include-order check over a small tree and compares its report:
# every upward include (in each form an include can take), every unplaced
# area and every page that includes another page named, nothing downward.
#   cmake -DCHECK=<cmake/AreaOrder.cmake> -DTREE=<fixture tree> -P AreaOrderTest.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DZE_AREA_ORDER_ROOT=${TREE} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with upward includes:\n${output}")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
set(expected
  "app/Models/Record.h includes app/Shell/Window.h: Models sits below Shell"
  "app/Models/Record.cpp includes app/Storage/V2Store.h: Models sits below Storage"
  "app/Gadgets/Thing.h: the area Gadgets has no place in the order of areas"
  "core/Model.h includes app/Models/Record.h: core/ sits below app/"
  "platform/Json.h includes core/Model.h: platform/ sits below core/"
  "app/Models/Record.cpp includes ../Shell/Window.h (app/Shell/Window.h): Models sits below Shell"
  "app/Models/Angled.h includes app/Storage/V2Store.h: Models sits below Storage"
  "app/Views/Ask/AskPage.h includes app/Views/Today/TodayPage.h: the page Ask reaches into the page Today"
  "app/Views/Ask/AskPage.cpp includes ../Today/TodayPage.h (app/Views/Today/TodayPage.h): the page Ask reaches into the page Today"
  "app/Views/Ask/AskPage.cpp includes app/Views/Today/TodayPage.h: the page Ask reaches into the page Today"
  "app/Views/Memory/MemoryPage.h includes app/Views/Review/ReviewPageModel.h: the page Memory reaches into the page Review")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the report: ${line}\nreport: ${output}")
  endif()
endforeach()
foreach(allowed "TodayPage.h includes" "Window.h includes" "includes AskPage.h")
  string(FIND "${output}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "a downward include was reported (${allowed}):\n${output}")
  endif()
endforeach()
