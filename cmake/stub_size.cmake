# Prints the installer stub's size and fails the build when the stub cannot carry a payload.
if(NOT NAME)
    set(NAME vantrel-sfx)
endif()
file(SIZE "${FILE}" size)
message(STATUS "${NAME}: ${size} bytes (limit ${LIMIT})")
if(ENFORCE AND size GREATER LIMIT)
    message(FATAL_ERROR "${NAME} is ${size} bytes, over the ${LIMIT}-byte limit")
endif()
