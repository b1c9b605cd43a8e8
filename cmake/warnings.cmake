# Shared warning flags for every target of ours. -Wundef: the build's configuration macros
# (VANTREL_COMPACT_DECODER and the like) are read with #if, and each has a value in every
# configuration, so a misspelt or missing one is an error instead of a silent 0. Warnings stop
# the build in the project's own presets only (VANTREL_WERROR): a distribution's newer compiler
# may warn where ours does not, and that must not fail its build.
option(VANTREL_WERROR "Treat compiler warnings as errors (the presets turn this on)" OFF)
function(vantrel_warnings target)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wundef $<$<BOOL:${VANTREL_WERROR}>:-Werror>>)
endfunction()

# Code linked into the installer stub: no exceptions, RTTI or unwind tables, and every function
# in a section of its own so that the linker drops what the stub does not run.
function(vantrel_core target)
    vantrel_warnings(${target})
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics
                                             -fno-asynchronous-unwind-tables
                                             -ffunction-sections -fdata-sections
                                             # Debug builds stay debuggable, yet small enough
                                             # that their stub can carry a payload in tests.
                                             $<$<CONFIG:Debug>:-Og>)
endfunction()
