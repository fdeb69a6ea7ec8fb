# CheckIncludes.cmake on small made-up source trees: it passes the layering's allowed includes and
# links and reports each kind of offence.
# cmake -DCHECK=<CheckIncludes.cmake> -DWORK=<a scratch folder> -P CheckIncludesTest.cmake
cmake_minimum_required(VERSION 3.25)

# Every tree holds these headers; a case adds files "path:included header" (one include each) and
# names the text the check must report, or "ok" when it must pass.
set(base app/Configuration.h device/ChildProcess.h device/DeviceManage.h results/Page.h
    services/Update.h services/UserActionAnalysis/Stats.h scan/CScanManager.h)
set(cases
  "own folder bare and lower folders by path|ok|results/Page.cpp:Page.h|results/Use.cpp:device/DeviceManage.h|results/Low.cpp:scan/CScanManager.h"
  "shell uses both branches|ok|shell/Main.cpp:services/Update.h|shell/Page.cpp:results/Page.h"
  "statistics under services|ok|services/Update.cpp:services/UserActionAnalysis/Stats.h"
  "a program's sub-folder uses its folder|ok|device/ambackup/tool.cpp:ChildProcess.h"
  "upward include|scan/Run.cpp: app/Configuration.h (app is not under scan)|scan/Run.cpp:app/Configuration.h"
  "sideways include|services/Update.cpp: device/DeviceManage.h (device is not under services)|services/Update.cpp:device/DeviceManage.h"
  "statistics include services|services/UserActionAnalysis/Stats.cpp: services/Update.h (services is not under services/UserActionAnalysis)|services/UserActionAnalysis/Stats.cpp:services/Update.h"
  "include of the top|device/Page.cpp: shell/Main.h (shell is not under device)|device/Page.cpp:shell/Main.h"
  "sub-folder program includes upward|device/ambackup/tool.cpp: results/Page.h (results is not under device)|device/ambackup/tool.cpp:results/Page.h"
  "bare include of another folder|results/View.cpp: Configuration.h (write \"app/Configuration.h\")|results/View.cpp:Configuration.h"
  "relative path|results/View.cpp: ../app/Configuration.h (a path upward: name the folder)|results/View.cpp:../app/Configuration.h"
  "allocator includes a folder|allocator/Conf.c: backup/Base64.h (backup is not under allocator)|allocator/Conf.c:backup/Base64.h"
  "folder outside the layering|newfolder/Thing.cpp: in a folder the layering does not name|newfolder/Thing.cpp:app/Configuration.h")

# The link order: a tree with this CMakeLists.txt; "@DEPS@" is the device library's links.
set(build_text [=[
iosr_library(iosr_backup DIRS "${R}/backup" DEPS SQLite::SQLite3)
iosr_library(iosr_scan DIRS "${R}/scan" DEPS iosr_backup)
add_library(iosr_reading INTERFACE)
iosr_library(iosr_app DIRS "${R}/app" DEPS iosr_backup Qt6::Core)
iosr_library(iosr_bridge DIRS "${R}/bridge" DEPS iosr_app iosr_scan)
iosr_library(iosr_device DIRS "${R}/device" DEPS @DEPS@
  Qt6::Widgets)
iosr_library(iosr_results DIRS "${R}/results" DEPS iosr_device)
]=])
list(APPEND cases
  "links downward|ok|CMakeLists.txt:iosr_bridge iosr_app iosr_reading"
  "links upward|iosr_device links iosr_results, whose folder results is not under device|CMakeLists.txt:iosr_bridge iosr_results")

set(failed "")
set(n 0)
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(POP_FRONT parts name expect)
  math(EXPR n "${n} + 1")
  set(src "${WORK}/tree${n}/src")
  file(REMOVE_RECURSE "${WORK}/tree${n}")
  foreach(h ${base})
    file(WRITE "${src}/${h}" "#pragma once\n")
  endforeach()
  foreach(entry ${parts})
    string(REGEX MATCH "^([^:]+):(.*)$" _ "${entry}")
    if(CMAKE_MATCH_1 STREQUAL "CMakeLists.txt")
      string(REPLACE "@DEPS@" "${CMAKE_MATCH_2}" text "${build_text}")
      file(WRITE "${src}/CMakeLists.txt" "${text}")
    else()
      file(WRITE "${src}/${CMAKE_MATCH_1}" "#include <vector>\n#include \"${CMAKE_MATCH_2}\"\n")
    endif()
  endforeach()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSRC=${src}" -P "${CHECK}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect STREQUAL "ok")
    if(NOT rc EQUAL 0)
      string(APPEND failed "${name}: reported what is allowed:\n${out}\n")
    endif()
  else()
    string(FIND "${out}" "${src}/${expect}" at)
    if(at EQUAL -1)
      string(FIND "${out}" "${expect}" at)
    endif()
    if(rc EQUAL 0 OR at EQUAL -1)
      string(APPEND failed "${name}: expected \"${expect}\", got (${rc}):\n${out}\n")
    endif()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
