# Precompiled headers: the heavy common headers (the STL, Qt, and for tests GoogleTest and
# QtTest) are parsed once per build into a donor target and reused by every library or test
# target. GCC only reuses a header built with the same flags (it falls back to reading the
# headers otherwise), and the flags here are the same for all of them. Clang refuses a header
# built with other options, so there every target builds its own.
set(KV_PCH_CORE_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map>
  <memory> <mutex> <optional> <set> <stdexcept> <string> <string_view> <unordered_map> <utility>
  <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QLocale>
  <QMap> <QMutex> <QObject> <QPointer> <QRegularExpression> <QSet> <QString> <QStringList>
  <QThread> <QTimer> <QVariant>)
set(KV_PCH_HEADERS ${KV_PCH_CORE_HEADERS}
  <QAction> <QApplication> <QEvent> <QHeaderView> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMenu>
  <QMouseEvent> <QPainter> <QPushButton> <QScreen> <QScrollBar> <QStyle> <QStyledItemDelegate>
  <QToolButton> <QVBoxLayout> <QWidget>)
set(KV_PCH_TEST_HEADERS ${KV_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h> <QTest> <QTemporaryDir>
  <QElapsedTimer> "${PROJECT_SOURCE_DIR}/tests/support/gtestwait.h")
option(KOVREL_PCH "Use precompiled headers" ON)

# The tests' own code is built without optimisation in the sanitizer (Debug) build: that halves
# its compile time, while the code under test keeps the build's optimisation and every test
# binary still runs fully instrumented.
set(KV_TEST_COMPILE_OPTIONS $<$<CONFIG:Debug>:-O0>)

# kind: CORE for a library without widgets, LIB for the other libraries, TEST for test
# binaries and their support library. GCC rejects a header made with a macro the user lacks
# (such as QT_SVG_LIB), so a donor links only the Qt modules every user of its kind has.
function(kv_precompile target kind)
  if(NOT KOVREL_PCH)
    # The test header replaces QtTest's waiting macros, so every test needs it, header or not.
    if(kind STREQUAL "TEST")
      target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/gtestwait.h)
    endif()
    return()
  endif()
  if(kind STREQUAL "CORE")
    set(_donor kv_pch_core)
    set(_headers ${KV_PCH_CORE_HEADERS})
    set(_libs Qt6::Core)
  elseif(kind STREQUAL "TEST")
    set(_donor kv_pch_test)
    set(_headers ${KV_PCH_TEST_HEADERS})
    set(_libs Qt6::Widgets Qt6::Network Qt6::Test GTest::gtest GTest::gmock)
  else()
    set(_donor kv_pch_lib)
    set(_headers ${KV_PCH_HEADERS})
    set(_libs Qt6::Widgets)
  endif()
  list(TRANSFORM _headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM _headers APPEND ">")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} PRIVATE ${_headers})
    return()
  endif()
  if(NOT TARGET ${_donor})
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${_donor}.cpp CONTENT "// Donor of the shared precompiled header.\n")
    add_library(${_donor} STATIC ${CMAKE_BINARY_DIR}/${_donor}.cpp)
    target_link_libraries(${_donor} PRIVATE ${_libs})
    if(kind STREQUAL "TEST")
      target_compile_options(${_donor} PRIVATE ${KV_TEST_COMPILE_OPTIONS})
    endif()
    set_target_properties(${_donor} PROPERTIES AUTOMOC OFF AUTORCC OFF)
    target_precompile_headers(${_donor} PRIVATE ${_headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${_donor})
endfunction()

# A folder library's links are set after it is made, so its kind is chosen at the end of its
# folder: a widget library links Qt6::Widgets or another widget library.
function(kv_precompile_library target)
  get_target_property(_links ${target} LINK_LIBRARIES)
  get_property(_widgets GLOBAL PROPERTY KV_WIDGET_LIBRARIES)
  set(_kind CORE)
  foreach(_link IN LISTS _links)
    if(_link STREQUAL "Qt6::Widgets" OR _link IN_LIST _widgets)
      set(_kind LIB)
    endif()
  endforeach()
  if(_kind STREQUAL "LIB")
    set_property(GLOBAL APPEND PROPERTY KV_WIDGET_LIBRARIES ${target})
  endif()
  kv_precompile(${target} ${_kind})
endfunction()

# One library per folder, made of the sources lying directly in it and in the role sub-folders
# named by SUBDIRS (other sub-folders are libraries of their own).
# A folder without sources yet is an interface library, so dependants link it all the same.
#
# A library's sources are compiled a few at a time as one unit (a unity build): each unit parses
# Qt's headers and instruments their inline code once for all of them, which cuts the sanitizer
# build's processor time to about a third. The files named by ALONE define a file-local name that
# another file of the library defines as well, so they are compiled on their own.
# KOVREL_UNITY_BATCH=0 puts a whole library in one unit: a quick check that no two of its files
# clash, whatever the batches.
option(KOVREL_UNITY "Compile each library a few sources at a time as one unit" ON)
set(KOVREL_UNITY_BATCH 8 CACHE STRING "Sources per unit in a unity build")
# GCC takes a source included into a unit for a header and warns of every class that uses a
# type from the file's anonymous namespace; in a unit that is what the file meant.
set(KV_UNITY_OPTIONS $<$<AND:$<BOOL:${KOVREL_UNITY}>,$<CXX_COMPILER_ID:GNU>>:-Wno-subobject-linkage>)
# GUARDED names the library's data-layer files that build their writes on the guarded save's own
# parts (app/data/guardedwrite.h): only they are compiled with KV_GUARDED_WRITE_LAYER, each on
# its own, so that no window file of a unit shares the definition.
function(kv_folder_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;SUBDIRS;ALONE;GUARDED" ${ARGN})
  # A large folder keeps its files in sub-folders by role; they still make one library.
  set(_globs)
  foreach(_dir IN ITEMS ${CMAKE_CURRENT_SOURCE_DIR} LISTS ARG_SUBDIRS)
    cmake_path(ABSOLUTE_PATH _dir BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND _globs ${_dir}/*.cpp ${_dir}/*.h ${_dir}/*.qrc)
  endforeach()
  file(GLOB _sources CONFIGURE_DEPENDS ${_globs})
  foreach(_ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_ex})
  endforeach()
  set(_cpp ${_sources})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(_cpp)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${KOVREL_UNITY} UNITY_BUILD_BATCH_SIZE ${KOVREL_UNITY_BATCH})
    target_compile_options(${name} PRIVATE ${KV_UNITY_OPTIONS})
    if(ARG_ALONE)
      set_source_files_properties(${ARG_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    if(ARG_GUARDED)
      set_source_files_properties(${ARG_GUARDED} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                                  COMPILE_DEFINITIONS KV_GUARDED_WRITE_LAYER)
    endif()
    # A deferred call reads its arguments when it runs, so the name goes in as text.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL kv_precompile_library ${name})")
    set(KV_SCOPE PUBLIC PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE ${_sources})
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    set(KV_SCOPE INTERFACE PARENT_SCOPE)
  endif()
endfunction()

# The ctest entries of a GoogleTest binary: one per suite, a long suite cut into runs of at most
# CHUNK tests (see KovrelTestChunks.cmake). The list is made by the build once the binary is
# linked, so ctest starts at once and a new test needs no cmake run.
function(kv_test_chunks target)
  cmake_parse_arguments(ARG "" "CHUNK;LABELS" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_CHUNK)
    set(ARG_CHUNK 6)
  endif()
  set(_tests ${CMAKE_CURRENT_BINARY_DIR}/${target}_chunks.cmake)
  list(APPEND ARG_ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  list(JOIN ARG_ENVIRONMENT "|" _environment)
  add_custom_command(OUTPUT ${_tests}
    COMMAND ${CMAKE_COMMAND} -DKV_BINARY=$<TARGET_FILE:${target}> -DKV_TESTS_FILE=${_tests}
            -DKV_WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -DKV_CHUNK=${ARG_CHUNK} -DKV_TIMEOUT=300
            -DKV_ENVIRONMENT=${_environment} -DKV_LABELS=${ARG_LABELS}
            -DKV_ONE_BY_ONE=${KV_ONE_BY_ONE_SUITES} -DKV_LONG=${KV_LONG_SUITES}
            -P ${PROJECT_SOURCE_DIR}/cmake/KovrelTestChunks.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/KovrelTestChunks.cmake
    VERBATIM)
  add_custom_target(${target}_chunks ALL DEPENDS ${_tests})
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${target}_chunks_include.cmake)
  file(WRITE ${_include} "if(EXISTS [==[${_tests}]==])\n  include([==[${_tests}]==])\n"
                         "else()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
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
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                           UNITY_BUILD ${KOVREL_UNITY} UNITY_BUILD_BATCH_SIZE ${KOVREL_UNITY_BATCH})
  target_compile_options(${name} PRIVATE ${KV_UNITY_OPTIONS})
  target_link_libraries(${name} PRIVATE kv_testsupport ${libs})
  # Leak detection is off in the binaries that load the database engine (LeakSanitizer's tracer
  # crashes at exit in such processes, and the engine keeps per-process caches it never frees)
  # and in those named in KV_NO_LEAK_CHECK (tests/CMakeLists.txt, each with its reason).
  set(_checks)
  if(database OR name IN_LIST KV_NO_LEAK_CHECK)
    list(APPEND _checks NO_LEAK_CHECK)
  endif()
  if(name IN_LIST KV_NO_NEW_DELETE_CHECK)
    list(APPEND _checks NO_NEW_DELETE_CHECK)
  endif()
  kv_sanitizer_defaults(${name} ${_checks})
  target_compile_options(${name} PRIVATE ${KV_TEST_COMPILE_OPTIONS})
  kv_precompile(${name} TEST)
  # A test binary's moc unit holds little or nothing: loading the 240 MB header would cost it
  # seconds for nothing.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(database)
    if(name IN_LIST KV_KEPT_ATTACHMENTS)
      target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/dbonly/keptattachments.cpp)
    endif()
    add_dependencies(${name} kv_template_db kv_test_dbs)
  endif()
  kv_test_chunks(${name})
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

# Every program of the sanitizer build carries LeakSanitizer's suppressions (cmake/lsan.supp) and
# AddressSanitizer's options in itself, so that its exit status tells of its own leaks wherever
# and however it is started. NO_LEAK_CHECK and NO_NEW_DELETE_CHECK turn those checks off for it.
#
# The quarantine (freed blocks held back from reuse, so that a late use of one is caught) is 32 MB
# a process instead of 256: every freed block waiting there made the next ones fresh pages, and
# faulting them in was the largest part of the suite's time in the kernel (a window journey's page
# faults down by a seventh, its processor time by a tenth). A use of a block freed within the last
# 32 MB of frees is still caught.
function(kv_sanitizer_defaults target)
  if(NOT KOVREL_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(ARG "NO_LEAK_CHECK;NO_NEW_DELETE_CHECK" "" "" ${ARGN})
  set(_asan "quarantine_size_mb=32")
  if(ARG_NO_LEAK_CHECK)
    string(APPEND _asan ":detect_leaks=0")
  endif()
  if(ARG_NO_NEW_DELETE_CHECK)
    string(APPEND _asan ":new_delete_type_mismatch=0")
  endif()
  set(_asan_source ${CMAKE_BINARY_DIR}/sanitizer/${target}_options.cpp)
  file(CONFIGURE OUTPUT ${_asan_source}
       CONTENT "extern \"C\" const char* __asan_default_options()\n{\n    return \"${_asan}\";\n}\n")
  set(_source ${CMAKE_BINARY_DIR}/kv_lsan_suppressions.cpp)
  if(NOT EXISTS ${_source} OR ${PROJECT_SOURCE_DIR}/cmake/lsan.supp IS_NEWER_THAN ${_source}
     OR ${PROJECT_SOURCE_DIR}/cmake/KovrelTargets.cmake IS_NEWER_THAN ${_source})
    file(READ ${PROJECT_SOURCE_DIR}/cmake/lsan.supp _text)
    # The report of what was suppressed would follow every program's own output.
    file(WRITE ${_source} "extern \"C\" const char* __lsan_default_suppressions()\n{\n    return R\"kvlsan(${_text})kvlsan\";\n}\n"
                          "extern \"C\" const char* __lsan_default_options()\n{\n    return \"print_suppressions=0\";\n}\n")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/lsan.supp)
  target_sources(${target} PRIVATE ${_source} ${_asan_source})
  set_source_files_properties(${_source} ${_asan_source} TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
