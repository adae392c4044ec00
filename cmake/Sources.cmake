# Each folder's sources are picked up by pattern, so adding a file needs no edit here.
function(floater_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A GoogleTest program; ctest discovers its cases when it runs (under Wine for the Windows build).
# PROPERTIES are set on every case (e.g. RESOURCE_LOCK desktop); MATCHING keeps only the sources
# whose path matches it.
function(floater_test name)
  cmake_parse_arguments(T "" "MATCHING" "DIRS;LIBS;PROPERTIES" ${ARGN})
  floater_sources(srcs ${T_DIRS})
  if(T_MATCHING)
    list(FILTER srcs INCLUDE REGEX "${T_MATCHING}")
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(FLOATER_WINDOWS)
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  set(properties)
  if(T_PROPERTIES)
    set(properties PROPERTIES ${T_PROPERTIES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" ${properties})
endfunction()
