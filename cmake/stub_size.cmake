# Prints the installer stub's size and fails the build when the stub cannot carry a payload, or
# when it has outgrown BUDGET (if given): the size the release stub is held to, so that growth
# is a decision and not a drift.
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
    message(FATAL_ERROR "${NAME} is ${size} bytes, over its budget of ${BUDGET} bytes")
endif()
