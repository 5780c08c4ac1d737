# Configures and builds the small project of this folder for one case, from a copy of it (a
# case may change its files):
#   cmake -DCASE=<case> -DSOURCE=<this folder> -DWORK=<scratch folder> -DKV_CMAKE_DIR=<cmake/>
#         -DGENERATOR=<generator> [-DMAKE_PROGRAM=<tool>] [-DCXX=<compiler>] -P probe.cmake
# Prints what the configuration and the build said and fails when either failed. "edit" builds,
# adds an include of a higher library's header to a source and builds again without configuring;
# "relink" builds, then configures without a link its test relies on and builds again; "quiet"
# builds, then configures with one more test and builds again. Their second step is printed after
# "after its change:".
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/ DESTINATION ${WORK}/src)
set(_configure ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -G ${GENERATOR} -DCASE=${CASE}
               -DKV_CMAKE_DIR=${KV_CMAKE_DIR})
if(MAKE_PROGRAM)
  list(APPEND _configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
if(CXX)
  list(APPEND _configure -DCMAKE_CXX_COMPILER=${CXX})
endif()
set(_build ${CMAKE_COMMAND} --build ${WORK}/build)

function(run quiet)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT quiet OR NOT _status EQUAL 0)
    message("${_out}")
  endif()
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}")
  endif()
endfunction()

if(CASE MATCHES "^(edit|relink|quiet)$")
  run(1 ${_configure})
  run(1 ${_build})
  message("after its change:")
  if(CASE STREQUAL "edit")
    file(APPEND ${WORK}/src/inc/low/low.cpp "#include \"inc/high/high.h\"\n")
  elseif(CASE STREQUAL "relink")
    run(0 ${_configure} -DUNLINK=ON)
  else()
    run(0 ${_configure} -DEXTRA=ON)
  endif()
  run(0 ${_build})
else()
  run(0 ${_configure})
  run(0 ${_build})
endif()
