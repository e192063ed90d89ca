# cmake -DCOMPILER=... -DGNUSTEP_CONFIG=... -DSOURCE_DIR=... -DGCC_INCLUDE=... -P CompileCheck.cmake
# Compiles every host/mac/*.mm as Objective-C++ against GNUstep's AppKit and Foundation,
# with the Apple-only calls GNUstep lacks declared by AppleOnlyDecls.h. Syntax and types
# only: nothing is linked or run. Fails on the first warning.
execute_process(COMMAND ${GNUSTEP_CONFIG} --objc-flags
                OUTPUT_VARIABLE objc_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gnustep-config --objc-flags failed (${rc})")
endif()
separate_arguments(objc_flags UNIX_COMMAND "${objc_flags}")
# Dependency-file flags would write next to the sources.
list(REMOVE_ITEM objc_flags -MMD -MP)

file(GLOB sources "${SOURCE_DIR}/host/mac/*.mm")
if(NOT sources)
  message(FATAL_ERROR "no host/mac/*.mm found under ${SOURCE_DIR}")
endif()
set(failed "")
foreach(src IN LISTS sources)
  execute_process(
    COMMAND ${COMPILER} -x objective-c++ -std=c++20 -fobjc-runtime=gcc ${objc_flags}
            -I${GCC_INCLUDE} -I${SOURCE_DIR}
            -include ${SOURCE_DIR}/tests/mac/AppleOnlyDecls.h
            -fsyntax-only -Wall -Wextra -Werror ${src}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(STATUS "ok   ${src}")
  else()
    message(STATUS "FAIL ${src}\n${out}${err}")
    list(APPEND failed ${src})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "Objective-C++ check failed for: ${failed}")
endif()
