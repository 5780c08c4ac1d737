# Our libraries depend one way: no library of the project may reach itself again through the
# links of the libraries it uses. kv_check_library_cycles(), called once every target exists,
# follows the links between the project's libraries (what each one links and what it hands on
# to its users, generator expressions included) and stops the configuration at the first
# cycle, naming it. kv_check_library_order() then holds the libraries to their documented
# order: a table in a Markdown file whose rows start with a level and a library,
#   | 3 | `kv_app` | ...
# where a library links, and includes the headers of, only libraries of lower levels.

function(_kv_collect_targets dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    _kv_collect_targets(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# Depth first from `node`; `path` is the chain of libraries that led to it.
function(_kv_visit_library node path)
  if(node IN_LIST path)
    list(FIND path ${node} _at)
    list(SUBLIST path ${_at} -1 _cycle)
    list(APPEND _cycle ${node})
    list(JOIN _cycle " -> " _text)
    message(FATAL_ERROR "Our libraries refer to each other:\n"
                        "   ${_text}\n"
                        "A lower library reaches a higher one only through a hook the higher one sets.")
  endif()
  get_property(_done GLOBAL PROPERTY _KV_LIBRARIES_CHECKED)
  if(node IN_LIST _done)
    return()
  endif()
  list(APPEND path ${node})
  foreach(_next IN LISTS _kv_edges_${node})
    _kv_visit_library(${_next} "${path}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY _KV_LIBRARIES_CHECKED ${node})
endfunction()

# The project's libraries (every library target) and, for each, `_kv_edges_<name>`: the libraries
# of the project it links, in the caller's scope.
macro(_kv_library_edges)
  _kv_collect_targets(${CMAKE_SOURCE_DIR} _targets)
  set(_libraries "")
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    if(_type MATCHES "_LIBRARY$")
      list(APPEND _libraries ${_t})
    endif()
  endforeach()
  foreach(_lib IN LISTS _libraries)
    set(_kv_edges_${_lib} "")
    foreach(_prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(_links ${_lib} ${_prop})
      if(NOT _links)
        continue()
      endif()
      # Entries may be wrapped in generator expressions such as $<LINK_ONLY:kv_app>: every
      # word that names one of the libraries counts.
      string(REGEX MATCHALL "[A-Za-z0-9_.+-]+" _names "${_links}")
      foreach(_name IN LISTS _names)
        if(_name IN_LIST _libraries AND NOT _name IN_LIST _kv_edges_${_lib})
          list(APPEND _kv_edges_${_lib} ${_name})
        endif()
      endforeach()
    endforeach()
  endforeach()
endmacro()

function(kv_check_library_cycles)
  _kv_library_edges()
  set_property(GLOBAL PROPERTY _KV_LIBRARIES_CHECKED "")
  foreach(_lib IN LISTS _libraries)
    _kv_visit_library(${_lib} "")
  endforeach()
endfunction()

# kv_check_library_order(<file> [IGNORE <regex>]): every library named kv_* (but those the regex
# matches: tests' support, precompiled-header donors) has a level in the table of <file>, and
# links only libraries of lower levels. The configuration stops at the first library out of
# order, naming the link and the levels.
function(kv_check_library_order file)
  cmake_parse_arguments(ARG "" "IGNORE" "" ${ARGN})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} _rows REGEX "^\\|[ ]*[0-9]+[ ]*\\|[ ]*`kv_[A-Za-z0-9_]+`")
  set(_ordered "")
  foreach(_row IN LISTS _rows)
    string(REGEX MATCH "^\\|[ ]*([0-9]+)[ ]*\\|[ ]*`(kv_[A-Za-z0-9_]+)`" _ "${_row}")
    set(_level_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
    list(APPEND _ordered ${CMAKE_MATCH_2})
  endforeach()
  cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _doc)
  _kv_library_edges()
  set(_checked "")
  foreach(_lib IN LISTS _libraries)
    if(_lib MATCHES "^kv_" AND NOT (ARG_IGNORE AND _lib MATCHES "${ARG_IGNORE}"))
      if(NOT _lib IN_LIST _ordered)
        message(FATAL_ERROR "The library ${_lib} has no level in the order of our libraries (${_doc}).")
      endif()
      list(APPEND _checked ${_lib})
    endif()
  endforeach()
  foreach(_lib IN LISTS _checked)
    foreach(_next IN LISTS _kv_edges_${_lib})
      if(_next IN_LIST _checked AND NOT _level_${_next} LESS _level_${_lib})
        message(FATAL_ERROR "Our libraries are out of their order (${_doc}):\n"
                            "   ${_lib} (level ${_level_${_lib}}) -> ${_next} (level ${_level_${_next}})\n"
                            "A library links only libraries of lower levels; a lower library reaches a "
                            "higher one only through a hook the higher one sets.")
      endif()
    endforeach()
  endforeach()

  # A header of a higher library included by a lower one is a link the linker never sees (the
  # program links them all): every project header a library's sources include belongs to the
  # library itself or to one of a lower level. A header belongs to the library whose folder
  # holds it most closely; the project root's own libraries own nothing.
  set(_owners "")
  foreach(_lib IN LISTS _checked)
    get_target_property(_dir ${_lib} SOURCE_DIR)
    cmake_path(RELATIVE_PATH _dir BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _rel)
    if(NOT _rel STREQUAL "" AND NOT _rel STREQUAL ".")
      string(REGEX REPLACE "/$" "" _rel "${_rel}")
      list(APPEND _owners "${_rel}|${_lib}")
    endif()
  endforeach()
  foreach(_lib IN LISTS _checked)
    get_target_property(_dir ${_lib} SOURCE_DIR)
    get_target_property(_sources ${_lib} SOURCES)
    if(NOT _sources)
      continue()
    endif()
    foreach(_source IN LISTS _sources)
      if(NOT _source MATCHES "\\.(cpp|h)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH _source BASE_DIRECTORY ${_dir})
      if(NOT EXISTS ${_source})
        continue()
      endif()
      file(STRINGS ${_source} _includes REGEX "^#include \"[^\"]+/[^\"]+\"")
      foreach(_line IN LISTS _includes)
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" _header "${_line}")
        set(_owner "")
        set(_longest 0)
        foreach(_entry IN LISTS _owners)
          string(REPLACE "|" ";" _entry "${_entry}")
          list(GET _entry 0 _folder)
          list(GET _entry 1 _candidate)
          string(LENGTH "${_folder}" _length)
          if(_header MATCHES "^${_folder}/" AND _length GREATER _longest)
            set(_owner ${_candidate})
            set(_longest ${_length})
          endif()
        endforeach()
        if(_owner AND NOT _owner STREQUAL _lib AND NOT _level_${_owner} LESS _level_${_lib})
          cmake_path(RELATIVE_PATH _source BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _file)
          message(FATAL_ERROR "Our libraries are out of their order (${_doc}):\n"
                              "   ${_file} of ${_lib} (level ${_level_${_lib}}) includes ${_header} of ${_owner} "
                              "(level ${_level_${_owner}})\n"
                              "A library uses only libraries of lower levels; a lower library reaches a "
                              "higher one only through a hook the higher one sets.")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
