include(GoogleTest)

# Declares one test program and registers its tests with ctest.
#
#   test_program(<name> <source>...
#                [LIBS <library>...]        linked before the test main
#                [QT_MAIN]                  its tests run in one Qt application (offscreen)
#                [DEPENDS <target>...]      built with it: what it loads at run time
#                [DEFINITIONS <definition>...]
#                [OUTPUT_DIR <folder>]      a folder of its own under bin/, for a program that
#                                           must not find what lies beside the others
#                [BESIDE <file>...]         of bin/'s files, those linked into that folder
#                [DISCOVERY_TIMEOUT <seconds>] [TIMEOUT <seconds>]
#                [OFFSCREEN])               Qt draws offscreen while its tests run
#
# Anything else a program needs (a test that is not Google Test, say) follows
# the call by hand.
function(test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 T "QT_MAIN;OFFSCREEN" "OUTPUT_DIR;DISCOVERY_TIMEOUT;TIMEOUT"
                        "LIBS;DEPENDS;DEFINITIONS;BESIDE")
  if(NOT T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "test_program(${name}): no sources")
  endif()
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  if(T_QT_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} qt_test_main GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(T_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
  endif()
  if(T_OUTPUT_DIR)
    set_target_properties(${name} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${T_OUTPUT_DIR})
  endif()
  if(T_BESIDE)
    if(NOT T_OUTPUT_DIR)
      message(FATAL_ERROR "test_program(${name}): BESIDE needs OUTPUT_DIR")
    endif()
    set(links)
    foreach(file ${T_BESIDE})
      list(APPEND links COMMAND ${CMAKE_COMMAND} -E create_symlink ../${file}
                                ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${T_OUTPUT_DIR}/${file})
    endforeach()
    add_custom_command(TARGET ${name} POST_BUILD ${links})
  endif()

  set(discover)
  if(T_DISCOVERY_TIMEOUT)
    list(APPEND discover DISCOVERY_TIMEOUT ${T_DISCOVERY_TIMEOUT})
  endif()
  set(props)
  if(T_OFFSCREEN)
    list(APPEND props ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  if(T_TIMEOUT)
    list(APPEND props TIMEOUT ${T_TIMEOUT})
  endif()
  if(props)
    list(APPEND discover PROPERTIES ${props})
  endif()
  gtest_discover_tests(${name} ${discover})
endfunction()
