# Fails when a test of the build tree BUILD is named with anything but
# letters, digits and "_./-", or ends in a bare case number ("/3"), as a
# parameterised suite without names for its cases does.
#   cmake -DCTEST=ctest -DBUILD=build-test -P StableNames.cmake
execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY ${BUILD}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ctest -N failed in ${BUILD}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" entries "${listing}")
list(LENGTH entries count)
if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N lists no tests in ${BUILD}")
endif()
set(unstable "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${entry}")
  if(NOT name MATCHES "^[A-Za-z0-9_./-]+$" OR name MATCHES "/[0-9]+$")
    string(APPEND unstable "\n  ${name}")
  endif()
endforeach()
if(unstable)
  message(FATAL_ERROR "test names that change from build to build or name no case:${unstable}")
endif()
message(STATUS "${count} test names, each stable")
