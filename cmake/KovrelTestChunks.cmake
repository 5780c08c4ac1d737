# Run after a test binary is linked (cmake -P): lists its tests and writes the ctest file that
# runs them a suite at a time. Starting a sanitizer-built process with Qt costs about a second
# of processor time, more than most tests themselves, so one process per test spent most of
# the suite's time on start-ups. A suite with more than KV_CHUNK tests is cut into runs of at
# most that many, so ctest still spreads a long suite over its slots.
#
# Suites matching KV_ONE_BY_ONE (tests that each start the program or upgrade a whole database)
# keep a process per test: start-up is small beside them, and ctest spreads them over its slots.
# Without times from an earlier run ctest starts the costliest entries first; the cost given
# here is the number of tests, a test run on its own counting as six. Suites matching KV_LONG
# (tests that start the program dozens of times) run one by one too, and count as thirty, so
# that they start first.
#
# The time limit is the last guard against a test that hangs: the tests bound their waits on a
# program by its own progress (tests/support/programwait.h), so that a busy machine, on which a
# start takes ten times as long as alone, fails none of them. It grows with the work: six times
# KV_TIMEOUT for a test that starts programs, twelve for one that starts them dozens of times.
#
# In: KV_BINARY, KV_TESTS_FILE, KV_WORKDIR, KV_CHUNK, KV_TIMEOUT, KV_ENVIRONMENT (";" as "|"),
#     KV_LABELS, KV_ONE_BY_ONE, KV_LONG (the last three optional).

set(_env "QT_QPA_PLATFORM=offscreen")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${_env} "${KV_BINARY}" --gtest_list_tests
                WORKING_DIRECTORY "${KV_WORKDIR}"
                OUTPUT_VARIABLE _listing ERROR_VARIABLE _errors RESULT_VARIABLE _result
                TIMEOUT 120)
if(NOT _result EQUAL 0)
  file(REMOVE "${KV_TESTS_FILE}")
  message(FATAL_ERROR "Listing the tests of ${KV_BINARY} failed (${_result}):\n${_listing}\n${_errors}")
endif()

# gtest lists "Suite." and then "  Test" lines; parameterised ones carry "  # GetParam() = ...".
string(REPLACE ";" "\\;" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_suites)
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE " *#.*$" "" _line "${_line}")
  if(_line MATCHES "^([^ ].*)\\.$")
    set(_suite "${CMAKE_MATCH_1}")
    list(APPEND _suites "${_suite}")
    string(MAKE_C_IDENTIFIER "${_suite}" _key)
    set(_tests_${_key})
  elseif(_line MATCHES "^  ([^ ]+)$")
    list(APPEND _tests_${_key} "${_suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

string(REPLACE "|" ";" _environment "${KV_ENVIRONMENT}")
set(_out "# Made from ${KV_BINARY} --gtest_list_tests; do not edit.\n")
foreach(_suite IN LISTS _suites)
  string(MAKE_C_IDENTIFIER "${_suite}" _key)
  set(_tests ${_tests_${_key}})
  list(LENGTH _tests _n)
  if(_n EQUAL 0)
    continue()
  endif()
  set(_chunk ${KV_CHUNK})
  string(REGEX REPLACE "^.*/" "" _bare "${_suite}")
  if(KV_ONE_BY_ONE AND _bare MATCHES "^(${KV_ONE_BY_ONE})$")
    set(_chunk 1)
  endif()
  set(_weight 1)
  set(_timeout ${KV_TIMEOUT})
  if(_chunk EQUAL 1)
    set(_weight 6)
    math(EXPR _timeout "${KV_TIMEOUT} * 6")
  endif()
  if(KV_LONG AND _bare MATCHES "^(${KV_LONG})$")
    set(_chunk 1)
    set(_weight 30)
    math(EXPR _timeout "${KV_TIMEOUT} * 12")
  endif()
  math(EXPR _parts "(${_n} + ${_chunk} - 1) / ${_chunk}")
  foreach(_part RANGE 1 ${_parts})
    if(_parts EQUAL 1)
      set(_name "${_suite}")
      set(_filter "${_suite}.*")
      set(_first 0)
      math(EXPR _last "${_n} - 1")
    else()
      # Even parts: 13 tests in chunks of 6 run as 4, 4 and 5.
      math(EXPR _first "(${_part} - 1) * ${_n} / ${_parts}")
      math(EXPR _last "${_part} * ${_n} / ${_parts} - 1")
      list(SUBLIST _tests ${_first} -1 _rest)
      math(EXPR _len "${_last} - ${_first} + 1")
      list(SUBLIST _rest 0 ${_len} _members)
      list(JOIN _members ":" _filter)
      if(_len EQUAL 1)
        set(_name "${_filter}")
      else()
        set(_name "${_suite}:${_part}")
      endif()
    endif()
    math(EXPR _cost "(${_last} - ${_first} + 1) * ${_weight}")
    string(APPEND _out
      "add_test([==[${_name}]==] [==[${KV_BINARY}]==] [==[--gtest_filter=${_filter}]==])\n"
      "set_tests_properties([==[${_name}]==] PROPERTIES WORKING_DIRECTORY [==[${KV_WORKDIR}]==]"
      " TIMEOUT ${_timeout} COST ${_cost} SKIP_RETURN_CODE 77 ENVIRONMENT [==[${_environment}]==]")
    if(KV_LABELS)
      string(APPEND _out " LABELS [==[${KV_LABELS}]==]")
    endif()
    string(APPEND _out ")\n")
  endforeach()
endforeach()
file(WRITE "${KV_TESTS_FILE}" "${_out}")
