# Shared warning flags for every target of ours.
function(vantrel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wshadow)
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
