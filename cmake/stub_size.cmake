# Prints the installer stub's size and fails the build only when the stub cannot carry a payload.
# BUDGET (if given) is the size the release stub is meant to stay under: outgrowing it is said,
# so that growth is seen, but a correct change is never refused for its bytes.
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
