# qb_module(NAME LIBS ...): one subsystem's static library made of the .cpp files
# of the calling folder and of its job folders below it (a subfolder with a CMakeLists.txt
# of its own is a separate module). Every module sees the shared qb_ headers in include/,
# and names the headers of its subsystem from the subsystem's top folder
# ("host/host.h" in js/, "window/window_internal.h" in app/).
function(qb_module name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${nested})
    get_filename_component(nested_dir ${list_file} DIRECTORY)
    foreach(source ${sources})
      string(FIND "${source}" "${nested_dir}/" at)
      if(at EQUAL 0)
        list(REMOVE_ITEM sources ${source})
      endif()
    endforeach()
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()  # a folder without code yet
  endif()
  add_library(${name} STATIC ${sources})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" subsystem "${folder}")
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${subsystem})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# qb_test(NAME LIBS ...): one GoogleTest program made of the .cpp files of the calling
# folder, its cases registered with CTest.
function(qb_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QB_TESTDATA_DIR="${QB_TESTDATA_DIR}"
    QB_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QB_ALLOW_ROOT=1")
endfunction()

# qb_bench(NAME LIBS ...): a benchmark program made of the .cpp files of the calling
# folder; built with the project, never run by the tests.
function(qb_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE QB_TESTDATA_DIR="${QB_TESTDATA_DIR}")
endfunction()
