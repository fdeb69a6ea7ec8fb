# The programs' allocator. A scan makes millions of small blocks on several threads and touches
# much fresh memory, and every fresh page costs a fault; jemalloc, with the settings of
# src/allocator/MallocConf.c, serves them from fewer, larger pages. Every program of a build
# without a sanitizer (the application, the tests, the benchmarks) links it; the sanitizer builds
# keep the C library's allocator, which the sanitizers replace with their own.
option(IOSR_JEMALLOC "link jemalloc into every program of a build without a sanitizer" ON)
set(IOSR_USE_JEMALLOC OFF)
if(IOSR_JEMALLOC AND IOSR_SANITIZE STREQUAL "")
  pkg_check_modules(JEMALLOC QUIET IMPORTED_TARGET jemalloc)
  if(NOT JEMALLOC_FOUND)
    message(FATAL_ERROR "jemalloc was not found (pkg-config jemalloc): install the Debian package "
      "libjemalloc-dev (scripts/install-deps.sh does), or configure with -DIOSR_JEMALLOC=OFF to build "
      "with the C library's allocator")
  endif()
  set(IOSR_USE_JEMALLOC ON)
  # An object library: its objects (the settings, and the hooks that put the heap in huge pages) go
  # into each program that links it.
  add_library(iosr_allocator OBJECT "${PROJECT_SOURCE_DIR}/src/allocator/MallocConf.c"
    "${PROJECT_SOURCE_DIR}/src/allocator/HugePages.c")
  target_link_libraries(iosr_allocator PUBLIC PkgConfig::JEMALLOC)
  target_compile_definitions(iosr_allocator PUBLIC IOSR_WITH_JEMALLOC=1)
endif()

# Links the allocator into every program made under DIR and its subfolders. Programs with a
# sanitizer of their own (the libFuzzer programs) are left out.
function(iosr_link_allocator dir)
  if(NOT IOSR_USE_JEMALLOC)
    return()
  endif()
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(options ${t} LINK_OPTIONS)
    if(options MATCHES "-fsanitize")
      continue()
    endif()
    target_link_libraries(${t} PRIVATE iosr_allocator)
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    iosr_link_allocator("${sub}")
  endforeach()
endfunction()
