# Prints the installer stub's size and fails the build when the stub cannot carry a payload.
file(SIZE "${FILE}" size)
message(STATUS "vantrel-sfx: ${size} bytes (limit ${LIMIT})")
if(ENFORCE AND size GREATER LIMIT)
    message(FATAL_ERROR "vantrel-sfx is ${size} bytes, over the ${LIMIT}-byte limit")
endif()
