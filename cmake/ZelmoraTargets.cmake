# Per-target build settings shared by every library, program and test.

# The two runtimes cannot share one process.
if(ZELMORA_SANITIZE AND ZELMORA_TSAN)
  message(FATAL_ERROR "ZELMORA_SANITIZE and ZELMORA_TSAN cannot be on together: build them in two folders")
endif()
if(ZELMORA_TSAN)
  # Where every ThreadSanitizer report of a test run is written, one file per process.
  set(ZELMORA_TSAN_REPORTS ${CMAKE_BINARY_DIR}/tsan-reports)
  file(MAKE_DIRECTORY ${ZELMORA_TSAN_REPORTS})
endif()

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
    if(ZELMORA_TSAN)
      target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
      target_link_options(${target} PRIVATE -fsanitize=thread)
    endif()
  endif()
endfunction()

# A Qt Test program linked against the libraries it tests; registered with CTest.
# Widget tests run on the offscreen platform so no display is needed. Every test program makes its own
# empty home, XDG and temporary folders at start-up, run alone or not (tests/support/isolated_home.cpp);
# under ctest, tests/isolated.sh also removes what a crashed program left. LABELS marks groups a pass
# runs alone (threads: the ThreadSanitizer pass of scripts/test.sh).
function(zelmora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test zelmora_isolated_home ${ARG_LIBS})
  zelmora_target_defaults(${name})
  add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/isolated.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ZELMORA_TSAN)
    # Reports go to files, so those of child processes (the program itself, the speech tool) are kept
    # even when a test looks only at how the child ended; scripts/test.sh prints them. The embedded
    # Firebird engine holds more locks at once than TSan's deadlock detector can track (it aborts).
    # After a QProcess has started a child, TSan takes the test for a child forked without exec and
    # would abort its next thread.
    set(tsan_options suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp log_path=${ZELMORA_TSAN_REPORTS}/report
                     detect_deadlocks=0 die_after_fork=0)
    list(JOIN tsan_options ":" tsan_options)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "TSAN_OPTIONS=${tsan_options}")
  endif()
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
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
