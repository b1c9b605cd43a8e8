# Prints the installer stub's size and fails the build when the stub cannot carry a payload. A
# BUDGET (if given), the size the release stub is meant to keep to, is printed beside it, with a
# warning when the stub has outgrown it: growth shows in every build, yet only the format's limit
# stops one (a distribution's compiler may well make a larger stub).
if(NOT NAME)
    set(NAME vantrel-sfx)
endif()
file(SIZE "${FILE}" size)
if(BUDGET)
    message(STATUS "${NAME}: ${size} bytes (budget ${BUDGET}, limit ${LIMIT})")
else()
    message(STATUS "${NAME}: ${size} bytes (limit ${LIMIT})")
endif()
if(ENFORCE AND size GREATER LIMIT)
    message(FATAL_ERROR "${NAME} is ${size} bytes, over the ${LIMIT}-byte limit")
endif()
if(BUDGET AND size GREATER BUDGET)
    message(WARNING "${NAME} is ${size} bytes, over its budget of ${BUDGET} bytes")
endif()
