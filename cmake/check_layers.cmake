# Keeps the host's layers true: a file may include files of its own layer and of the layers below,
# never of one above. Bottom up: base, platform, runner, bridge, the modules, shell, and the
# start-up at the top of host/. The modules stand side by side: one module's code includes no
# other module. Test code (tests, testing/ and the fakes beside the tests) may reach any layer to
# drive what it tests, and only test code includes test code.
#
#   cmake -DHOST_DIR=<host folder> -P cmake/check_layers.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT HOST_DIR)
  message(FATAL_ERROR "HOST_DIR is not set")
endif()

set(IBIS_LAYERS base platform runner bridge modules shell app)
set(IBIS_MODULES git github terminal update system files)
# Test support that lives beside the code it fakes.
set(IBIS_TEST_CODE "(_test\\.cpp|test_support\\.h)$|^testing/|/fake_server\\.h$|/test_client\\.h$|/loopback_server\\.h$|/test_module/|/helper/")

# The layer of a file relative to the host folder, and its top folder (the module's name).
function(ibis_layer_of rel layer_var top_var)
  string(FIND "${rel}" "/" slash)
  if(slash EQUAL -1)
    set(top "")
    if(rel MATCHES "^app_version\\.h")
      set(layer base)  # generated constants, no includes of its own
    else()
      set(layer app)
    endif()
  else()
    string(SUBSTRING "${rel}" 0 ${slash} top)
    if(top IN_LIST IBIS_MODULES)
      set(layer modules)
    elseif(top IN_LIST IBIS_LAYERS)
      set(layer ${top})
    elseif(top STREQUAL "testing")
      set(layer testing)
    else()
      set(layer unknown)
    endif()
  endif()
  set(${layer_var} ${layer} PARENT_SCOPE)
  set(${top_var} "${top}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${HOST_DIR} ${HOST_DIR}/*.h ${HOST_DIR}/*.cpp ${HOST_DIR}/*.in)
list(SORT files)
set(problems "")
foreach(rel IN LISTS files)
  ibis_layer_of("${rel}" layer top)
  if(layer STREQUAL "unknown")
    string(APPEND problems "  ${rel}: in no layer (add its folder to cmake/check_layers.cmake)\n")
    continue()
  endif()
  set(test_code FALSE)
  if(rel MATCHES "${IBIS_TEST_CODE}")
    set(test_code TRUE)
  endif()
  list(FIND IBIS_LAYERS ${layer} rank)
  file(STRINGS ${HOST_DIR}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(NOT EXISTS ${HOST_DIR}/${included} AND NOT EXISTS ${HOST_DIR}/${included}.in)
      continue()  # not a host file
    endif()
    ibis_layer_of("${included}" included_layer included_top)
    if(included MATCHES "${IBIS_TEST_CODE}")
      if(NOT test_code)
        string(APPEND problems "  ${rel} includes ${included}: test code\n")
      endif()
      continue()
    endif()
    if(test_code)
      continue()
    endif()
    list(FIND IBIS_LAYERS ${included_layer} included_rank)
    if(included_rank GREATER rank)
      string(APPEND problems "  ${rel} includes ${included}: ${included_layer} is above ${layer}\n")
    elseif(layer STREQUAL "modules" AND included_layer STREQUAL "modules" AND NOT top STREQUAL included_top)
      string(APPEND problems "  ${rel} includes ${included}: modules do not include each other\n")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes across the host's layers (${IBIS_LAYERS}):\n${problems}")
endif()
message(STATUS "The host's layers hold")
