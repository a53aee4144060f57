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
# Widget tests run on the offscreen platform so no display is needed, each with its own empty home
# and XDG folders (tests/isolated.sh).
function(zelmora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  zelmora_target_defaults(${name})
  add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/isolated.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Fails the configuration when `target` links `forbidden`, directly or through any library it links:
# a layer cannot grow a dependency it must not have (the command line and the ask on widgets).
# Called once every target is defined.
function(zelmora_forbid_link target forbidden)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(current STREQUAL forbidden OR (aliased AND aliased STREQUAL forbidden))
      message(FATAL_ERROR "${target} must not link ${forbidden}, but it does through ${seen}")
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${current} ${property})
      if(libs)
        list(APPEND queue ${libs})
      endif()
    endforeach()
  endwhile()
endfunction()
