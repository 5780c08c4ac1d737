# One library per folder, made of the sources lying directly in it (sub-folders are libraries
# of their own).
# A folder without sources yet is an interface library, so dependants link it all the same.
function(kv_folder_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(_ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_ex})
  endforeach()
  set(_cpp ${_sources})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(_cpp)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    set(KV_SCOPE PUBLIC PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE ${_sources})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    set(KV_SCOPE INTERFACE PARENT_SCOPE)
  endif()
endfunction()

# The GoogleTest binaries of one tests/ folder. Files named *_dbtest.cpp load the embedded
# engine and go to the binary <name>_db: LeakSanitizer's tracer crashes at exit in such
# processes, so leak detection is off there and stays on for every other test.
function(kv_add_binary name libs database)
  set(_sources ${ARGN})
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE kv_testsupport ${libs})
  if(database)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/dbonly/asan_defaults.cpp)
    add_dependencies(${name} kv_template_db)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

function(kv_test_folder name dir)
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
  set(_db ${_all})
  list(FILTER _db INCLUDE REGEX "_dbtest\\.cpp$")
  set(_plain ${_all})
  list(FILTER _plain EXCLUDE REGEX "_dbtest\\.cpp$")
  set(_headers ${_all})
  list(FILTER _headers INCLUDE REGEX "\\.h$")
  set(_plain_cpp ${_plain})
  list(FILTER _plain_cpp INCLUDE REGEX "\\.cpp$")
  if(_plain_cpp)
    kv_add_binary(${name} "${ARGN}" FALSE ${_plain})
  endif()
  if(_db)
    kv_add_binary(${name}_db "${ARGN}" TRUE ${_db} ${_headers})
  endif()
endfunction()
