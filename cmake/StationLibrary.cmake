# station_library(NAME [DEPS target...] [PRIVATE_DEPS target...])
# One static library per folder, made of every source in that folder.
function(station_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  list(FILTER sources INCLUDE REGEX ".")
  if(NOT sources MATCHES "\\.cpp")
    # A folder not written yet still gives a library to link.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "// This folder has no sources yet.\nnamespace {}\n")
    list(APPEND sources ${empty})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  # A private dependency with flags of its own (libpulse's -D_REENTRANT) makes the shared
  # precompiled headers unusable: such a library precompiles its own.
  set(own_flags OFF)
  foreach(dep ${ARG_PRIVATE_DEPS})
    if(TARGET ${dep})
      get_target_property(options ${dep} INTERFACE_COMPILE_OPTIONS)
      get_target_property(definitions ${dep} INTERFACE_COMPILE_DEFINITIONS)
      if(options OR definitions)
        set(own_flags ON)
      endif()
    endif()
  endforeach()
  # A library with windows reads the headers precompiled with the widgets; one without, those
  # of QtCore alone (the widgets' flags would make the compiler refuse them).
  set(pch_owner station_pch_core)
  set(pch_header PrecompiledCore.h)
  if("Qt6::Widgets" IN_LIST ARG_DEPS OR "Qt6::Widgets" IN_LIST ARG_PRIVATE_DEPS)
    set(pch_owner station_pch)
    set(pch_header Precompiled.h)
  endif()
  if(STATION_PCH AND own_flags)
    target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/${pch_header})
  else()
    station_precompiled(${name} ${pch_owner})
  endif()
endfunction()

# station_precompiled(TARGET OWNER): TARGET reads OWNER's precompiled headers (when
# STATION_PCH is on and OWNER has them). TARGET must be compiled with OWNER's flags,
# or the compiler quietly parses the headers again.
function(station_precompiled target owner)
  if(STATION_PCH AND TARGET ${owner})
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

# station_test(NAME SOURCES... DEPS target... [BOX] [PG] [LABEL label])
# One test binary; BOX marks tests that need the virtual recorder box, PG those that need the
# private archive server. LABEL names the tests' group for ctest -L.
# The box tests take turns with the box and the archive tests with the server; every other
# test runs beside them, so none may reach either: their sound server address leads nowhere.
# Each test process makes its own runtime folder (tests/support/TestProcess.h).
function(station_test name)
  cmake_parse_arguments(ARG "BOX;PG" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE test_support ${ARG_DEPS})
  station_precompiled(${name} test_support)
  set(pulse_server unix:${VBOX_DIR}/native)
  if(NOT ARG_BOX)
    set(pulse_server unix:${VBOX_DIR}/none-outside-the-box-tests)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;STATION_DIR=${STATION_DIR};VBOX_DIR=${VBOX_DIR};PULSE_SERVER=${pulse_server};STATION_SOURCE_DIR=${PROJECT_SOURCE_DIR};STATION_BINARY_DIR=${CMAKE_BINARY_DIR}")
  # Each ';' must survive the list splitting in gtest_discover_tests, in its generated
  # script and in the set_tests_properties that script writes; unescaped, the variables
  # after the first would be read as property names (and the fixture lost with them).
  if(ARG_PG)
    list(APPEND env "PGBOX_DIR=${PGBOX_DIR}" "ARCHIVE_TEST_SERVER=host=${PGBOX_DIR}/socket port=5432 user=postgres dbname=postgres")
  endif()
  string(REPLACE ";" "\\\\\\\\\\\\\\;" env "${env}")
  set(label ${ARG_LABEL})
  if(NOT label)
    set(label ${name})
  endif()
  # COST orders a parallel run: the box tests, one after another on real time, are the
  # longest path and start first; the archive's next; the unit tests fill the gaps.
  if(ARG_PG)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${env}" FIXTURES_REQUIRED pg RESOURCE_LOCK pg TIMEOUT 120 COST 100 LABELS "${label}")
  elseif(ARG_BOX)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${env}" FIXTURES_REQUIRED vbox RESOURCE_LOCK vbox TIMEOUT 300 COST 1000 LABELS "${label}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${env}" TIMEOUT 120 LABELS "${label}")
  endif()
endfunction()

# station_forbid_link(TARGET FORBIDDEN...): stops the configuration when TARGET links any of
# FORBIDDEN, directly or through the libraries it links. Keeps a layer honest: the station
# itself never reaches for windows.
function(station_forbid_link target)
  set(pending ${target})
  set(seen)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(link ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(link IN_LIST ARGN)
        message(FATAL_ERROR "${target} must not link ${link} (through ${current})")
      endif()
      list(APPEND pending ${link})
    endforeach()
  endwhile()
endfunction()
