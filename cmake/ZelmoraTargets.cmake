# Per-target build settings shared by every library, program and test.

function(zelmora_target_defaults target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -pedantic)
    if(ZELMORA_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(ZELMORA_SANITIZE)
      target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                                               -fno-omit-frame-pointer)
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
  endif()
endfunction()

# A Qt Test program linked against the libraries it tests; registered with CTest.
# Widget tests run on the offscreen platform so no display is needed. Every test program makes its own
# empty home, XDG and temporary folders at start-up, run alone or not (tests/support/isolated_home.cpp);
# under ctest, tests/isolated.sh also removes what a crashed program left.
function(zelmora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test zelmora_isolated_home ${ARG_LIBS})
  zelmora_target_defaults(${name})
  add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/isolated.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
