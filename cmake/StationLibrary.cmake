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
  if(STATION_PCH AND own_flags)
    target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/Precompiled.h)
  else()
    station_precompiled(${name} station_pch)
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

# station_test(NAME SOURCES... DEPS target... [BOX] [PG])
# One test binary; BOX marks tests that need the virtual recorder box, PG those that need the
# private archive server.
function(station_test name)
  cmake_parse_arguments(ARG "BOX;PG" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE test_support ${ARG_DEPS})
  station_precompiled(${name} test_support)
  set(env "QT_QPA_PLATFORM=offscreen;STATION_DIR=${STATION_DIR};VBOX_DIR=${VBOX_DIR};PULSE_SERVER=unix:${VBOX_DIR}/native;STATION_SOURCE_DIR=${PROJECT_SOURCE_DIR};STATION_BINARY_DIR=${CMAKE_BINARY_DIR}")
  # Each ';' must survive the list splitting in gtest_discover_tests, in its generated
  # script and in the set_tests_properties that script writes; unescaped, the variables
  # after the first would be read as property names (and the fixture lost with them).
  if(ARG_PG)
    list(APPEND env "PGBOX_DIR=${PGBOX_DIR}" "ARCHIVE_TEST_SERVER=host=${PGBOX_DIR}/socket port=5432 user=postgres dbname=postgres")
  endif()
  string(REPLACE ";" "\\\\\\\\\\\\\\;" env "${env}")
  if(ARG_PG)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${env}" FIXTURES_REQUIRED pg RESOURCE_LOCK pg TIMEOUT 120)
  elseif(ARG_BOX)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${env}" FIXTURES_REQUIRED vbox RESOURCE_LOCK vbox TIMEOUT 300)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${env}" TIMEOUT 120)
  endif()
endfunction()
