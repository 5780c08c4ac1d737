# Configures and builds the small project of this folder for one case, from a copy of it (a
# case may change its files):
#   cmake -DCASE=<case> -DSOURCE=<this folder> -DWORK=<scratch folder> -DKV_CMAKE_DIR=<cmake/>
#         -DGENERATOR=<generator> [-DMAKE_PROGRAM=<tool>] [-DCXX=<compiler>] -P probe.cmake
# Prints what the configuration and the build said and fails when either failed. "edit" builds,
# adds an include of a higher library's header to a source and builds again without configuring;
# "relink" builds, then configures without a link its test relies on and builds again; "quiet"
# builds, then configures with one more test and builds again. Their second step is printed after
# "after its change:". spaces_<case> runs <case> in a folder whose name holds a blank. "usr" runs
# the include check alone on the list of a compile in a source folder under /usr.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
if(CASE MATCHES "^spaces_(.+)$")
  set(CASE ${CMAKE_MATCH_1})
  set(WORK "${WORK}/a folder")
endif()

if(CASE STREQUAL "usr")
  # What the build of a checkout in /usr/src/kvprobe leaves for one object of kv_low: its source,
  # a system header and a header of kv_high.
  set(_source /usr/src/kvprobe)
  file(WRITE "${WORK}/build/kv_includes/owners.cmake"
       "set([==[KV_OWNERS_DIR_inc/low]==] kv_low)\nset([==[KV_OWNERS_DIR_inc/high]==] kv_high)\n"
       "set(KV_LEVEL_kv_low 1)\nset(KV_LEVEL_kv_high 2)\n")
  file(WRITE "${WORK}/build/rules.cmake"
       "set(KV_TARGET kv_low)\nset(KV_LEVEL 1)\nset(KV_DOC order.md)\nset(KV_DONOR_OF \"\")\n"
       "set([==[KV_SOURCE_DIR]==] [==[${_source}]==])\nset([==[KV_BINARY_DIR]==] [==[${WORK}/build]==])\n"
       "set([==[KV_DIR_inc/low]==] own)\n")
  file(WRITE "${WORK}/build/low.cpp.o.d"
       "low.cpp.o: ${_source}/inc/low/low.cpp /usr/include/stdio.h \\\n ${_source}/inc/high/high.h\n")
  execute_process(COMMAND ${CMAKE_COMMAND} "-DKV_RULES=${WORK}/build/rules.cmake"
                          "-DKV_DEPFILE=${WORK}/build/low.cpp.o.d" "-DKV_CWD=${WORK}/build"
                          "-DKV_SOURCE=${_source}/inc/low/low.cpp" -P ${KV_CMAKE_DIR}/KovrelIncludeCheck.cmake
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  message("${_out}")
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "failed: the include check")
  endif()
  return()
endif()

file(COPY "${SOURCE}/" DESTINATION "${WORK}/src")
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
