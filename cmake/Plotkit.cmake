# plotkit_library(NAME DEPS...): one static library of the folder's *.cpp files.
function(plotkit_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PLOTKIT_INCLUDE_DIRS})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PLOTKIT_INCLUDE_DIRS})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# plotkit_tests(NAME [GUI] LIBS...): one GoogleTest executable of the folder's
# *_test.cpp files, its cases registered with CTest. GUI tests run on Qt's
# offscreen platform.
function(plotkit_tests name)
  cmake_parse_arguments(arg "GUI" "" "" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    PLOTKIT_FIXTURES_DIR="${PLOTKIT_FIXTURES_DIR}"
    PLOTKIT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PLOTKIT_BINARY_DIR="${PROJECT_BINARY_DIR}"
    PLOTKIT_PEER_DIR="${PLOTKIT_PEER_DIR}")
  set(env "")
  if(arg_GUI)
    set(env "QT_QPA_PLATFORM=offscreen")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${env}" TIMEOUT 240)
endfunction()
