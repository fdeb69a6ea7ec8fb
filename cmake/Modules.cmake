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
  target_link_libraries(${name} PUBLIC ${M_DEPS})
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
  target_link_libraries(${name} PRIVATE ${T_DEPS} iosr_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # Windows are made offscreen in tests: no display is needed or used.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "${IOSR_TEST_ENV_MODIFICATION}")
endfunction()
