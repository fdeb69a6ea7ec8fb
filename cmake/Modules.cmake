# Libraries are made of every .cpp/.c in their folders, so adding a file needs no change here. A
# file named main.cpp is a program's entry point and stays out of its folder's library.
function(iosr_library name)
  cmake_parse_arguments(M "" "" "DIRS;DEPS" ${ARGN})
  set(srcs "")
  foreach(dir ${M_DIRS})
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
    list(APPEND srcs ${found})
  endforeach()
  add_library(${name} STATIC ${srcs} "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  target_include_directories(${name} PUBLIC ${M_DIRS} "${PROJECT_SOURCE_DIR}/src")
  iosr_link_names(deps ${M_DEPS})
  target_link_libraries(${name} PUBLIC ${deps})
endfunction()

# Marks libraries whose files enter themselves into a table when the program starts (the category
# pages): every program takes all of their files, also those nothing else refers to. Mark a library
# before anything links it; everything then links it through iosr_link_names.
function(iosr_link_whole)
  set_property(GLOBAL APPEND PROPERTY IOSR_WHOLE_LIBRARIES ${ARGN})
endfunction()

# The link names of libraries: a library marked by iosr_link_whole is linked whole.
function(iosr_link_names out)
  get_property(whole GLOBAL PROPERTY IOSR_WHOLE_LIBRARIES)
  set(names "")
  foreach(lib ${ARGN})
    if(lib IN_LIST whole)
      list(APPEND names "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    else()
      list(APPEND names ${lib})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Under AddressSanitizer, leaks that LeakSanitizer reports inside third-party libraries (fonts, the
# windowing libraries) are suppressed by tests/lsan.supp, which lists nothing of our own code. Every
# test takes it (it does nothing in the other builds).
set(IOSR_TEST_ENV_MODIFICATION "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

# One GoogleTest program per test folder, made of its *_test.cpp files.
function(iosr_test_folder name dir)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  iosr_link_names(deps ${T_DEPS})
  target_link_libraries(${name} PRIVATE ${deps} iosr_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # Windows are made offscreen in tests: no display is needed or used.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "${IOSR_TEST_ENV_MODIFICATION}")
endfunction()
