# The folders of src/ include one another one way only, in the order of the list "layers" below:
# each folder is named with the folders right under it, and it may include those and everything
# under them, nothing else of ours.
#
# A file includes another folder's header by its folder path ("backup/StoredFile.h"), its own
# folder's by the bare name, so that each dependency shows where it is made. A sub-folder with a
# program of its own (device/ambackup, media/voice_codec) belongs to the folder around it.
# allocator stands apart: it includes nothing of the others and nothing includes it. The
# libraries of src/CMakeLists.txt link along the same order: a library links only libraries of
# folders under its own.
#
# cmake -DSRC=<the src folder> -P CheckIncludes.cmake; fails with the list of offences.
cmake_minimum_required(VERSION 3.25)
set(layers
  "backup:"
  "recovery: backup"
  "wechat: recovery"
  "scan: wechat"
  "app: scan"
  "bridge: app"
  "device: bridge"
  "results: device"
  "media: results"
  "wechat_views: media"
  "services/UserActionAnalysis: app"
  "services: services/UserActionAnalysis"
  "shell: wechat_views services"
  "allocator:"
  # Data files only: the text tables and pictures.
  "resources:")

# Every folder, with the folders right under it in under_<folder>.
set(folders "")
foreach(layer ${layers})
  string(REGEX MATCH "^([^:]+):(.*)$" _ "${layer}")
  set(folder "${CMAKE_MATCH_1}")
  string(REPLACE " " ";" bases "${CMAKE_MATCH_2}")
  list(REMOVE_ITEM bases "")
  foreach(base ${bases})
    if(NOT base IN_LIST folders)
      message(FATAL_ERROR "layering: ${folder} is named on ${base}, which is not named before it")
    endif()
  endforeach()
  list(APPEND folders ${folder})
  set(under_${folder} ${bases})
endforeach()

# below_<folder>: every folder it may use, the folders under it and theirs.
foreach(folder ${folders})
  set(below "")
  set(todo ${under_${folder}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST below)
      list(APPEND below ${next})
      list(APPEND todo ${under_${next}})
    endif()
  endwhile()
  set(below_${folder} ${below})
endforeach()

# The folder an include path names: the longest folder its path starts with, or "".
function(folder_of path out)
  set(found "")
  foreach(folder ${folders})
    string(LENGTH "${folder}" n)
    string(LENGTH "${found}" m)
    if(path MATCHES "^${folder}/" AND n GREATER m)
      set(found "${folder}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(offences "")

# Every folder of src with code in it is named.
file(GLOB_RECURSE all_code RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.hpp" "${SRC}/*.c" "${SRC}/*.cpp")
foreach(f ${all_code})
  folder_of("${f}" owner)
  if(owner STREQUAL "")
    string(APPEND offences "${SRC}/${f}: in a folder the layering does not name\n")
  endif()
endforeach()

foreach(folder ${folders})
  file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/${folder}/*.h" "${SRC}/${folder}/*.hpp"
       "${SRC}/${folder}/*.c" "${SRC}/${folder}/*.cpp")
  foreach(f ${files})
    folder_of("${f}" owner)
    if(NOT owner STREQUAL folder)
      continue()  # a file of a folder inside this one, checked with it
    endif()
    get_filename_component(dir "${SRC}/${f}" DIRECTORY)
    file(STRINGS "${SRC}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" inc "${line}")
      folder_of("${inc}" named)
      if(inc MATCHES "(^|/)\\.\\./")
        string(APPEND offences "${SRC}/${f}: ${inc} (a path upward: name the folder)\n")
      elseif(named STREQUAL folder OR named IN_LIST below_${folder})
        # its own folder or one under it
      elseif(NOT named STREQUAL "")
        string(APPEND offences "${SRC}/${f}: ${inc} (${named} is not under ${folder})\n")
      elseif(NOT EXISTS "${dir}/${inc}" AND NOT EXISTS "${SRC}/${folder}/${inc}")
        foreach(other ${folders})
          if(EXISTS "${SRC}/${other}/${inc}")
            string(APPEND offences "${SRC}/${f}: ${inc} (write \"${other}/${inc}\")\n")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
endforeach()

# The libraries link along the same order.
if(EXISTS "${SRC}/CMakeLists.txt")
  file(READ "${SRC}/CMakeLists.txt" build)
  string(REGEX MATCHALL "iosr_library\\([^)]*\\)" calls "${build}")
  foreach(call ${calls})
    string(REGEX MATCH "^iosr_library\\(([A-Za-z_]+)[ \t\r\n]+DIRS[ \t\r\n]+\"\\\${R}/([^\"]+)\"" _ "${call}")
    set(lib_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endforeach()
  foreach(call ${calls})
    string(REGEX MATCH "^iosr_library\\(([A-Za-z_]+)" _ "${call}")
    set(lib "${CMAKE_MATCH_1}")
    set(folder "${lib_${lib}}")
    if(NOT folder IN_LIST folders)
      string(APPEND offences "${SRC}/CMakeLists.txt: ${lib} is made of ${folder}, which the layering does not name\n")
      continue()
    endif()
    string(REGEX MATCHALL "iosr_[A-Za-z_]+" deps "${call}")
    list(REMOVE_ITEM deps ${lib} iosr_library)
    foreach(dep ${deps})
      if(dep STREQUAL "iosr_reading")
        set(dep_folder scan)
      else()
        set(dep_folder "${lib_${dep}}")
      endif()
      if(dep_folder STREQUAL "")
        string(APPEND offences "${SRC}/CMakeLists.txt: ${lib} links ${dep}, which is made of no folder here\n")
      elseif(NOT dep_folder IN_LIST below_${folder})
        string(APPEND offences "${SRC}/CMakeLists.txt: ${lib} links ${dep}, whose folder ${dep_folder} is not under ${folder}\n")
      endif()
    endforeach()
  endforeach()
endif()

if(offences)
  # Printed as they are (an error message would be re-wrapped), then the failure.
  message(NOTICE "${offences}")
  message(FATAL_ERROR "includes or links against the layering (above)")
endif()
