# The installer stub for every processor this machine's compilers can build for, beside the
# build's own: the stub needs no library, only a compiler and the system's headers for that
# processor. Each is a build of this project of its own (VANTREL_STUB_ONLY) by that compiler, so
# that it takes the same sources and flags as the build's own stub (src/app/stub) without a
# second list of them: CMake holds one C++ compiler per project, and a cross compiler needs a
# project of its own. Another processor is a file in src/platform/posix/arch and a line at the
# end of this file.
#
# Each stub lands as vantrel-sfx-ARCH beside the build's own (VANTREL_STUB_<arch> names it,
# VANTREL_ARCH_STUBS lists the processors built) and is installed beside it.
include(ExternalProject)

# The build machine's own processor, by the names the stubs go by.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(VANTREL_HOST_ARCH x86-64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(VANTREL_HOST_ARCH aarch64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i.86$")
    set(VANTREL_HOST_ARCH i386)
else()
    set(VANTREL_HOST_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()

set(VANTREL_ARCH_STUBS "")
set(missing_arch_stubs "")

# Whether `compiler` with `options` compiles the layer's system calls: it has the processor's
# headers and the layer has its arch file.
function(arch_stub_compiles out compiler)
    execute_process(COMMAND ${compiler} ${ARGN} -I${PROJECT_SOURCE_DIR}/src -std=c++20 -x c++
                            -fsyntax-only -
                    INPUT_FILE ${PROJECT_SOURCE_DIR}/src/platform/posix/system_calls.h
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
        set(${out} FALSE PARENT_SCOPE)
    else()
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()

# vantrel_arch_stub(ARCH TRIPLE [COMPILER compiler] [OPTIONS option...] [SMALL_DECODER]): the stub
# for ARCH (its decoder built for size, not speed, with SMALL_DECODER), by
# COMPILER where one is named, else by Debian's cross compiler TRIPLE-g++, else by clang++
# --target=TRIPLE (with the cross headers and binutils of TRIPLE, which unlike the cross g++ do
# not conflict with g++-multilib); OPTIONS go into every compile and link of the stub. Left out,
# with its reason, where none of them can compile for it.
function(vantrel_arch_stub arch)
    cmake_parse_arguments(PARSE_ARGV 1 stub "SMALL_DECODER" "TRIPLE;COMPILER" "OPTIONS")
    if(arch STREQUAL VANTREL_HOST_ARCH)
        return()
    endif()
    set(target_option "")
    set(compiler "")
    if(stub_COMPILER)
        arch_stub_compiles(fits ${stub_COMPILER} ${stub_OPTIONS})
        if(fits)
            set(compiler ${stub_COMPILER})
        endif()
        set(tried "${stub_COMPILER} ${stub_OPTIONS}")
    else()
        find_program(VANTREL_CROSS_CXX_${arch} NAMES ${stub_TRIPLE}-g++)
        find_program(VANTREL_CROSS_CLANG NAMES clang++)
        find_program(VANTREL_CROSS_STRIP_${arch} NAMES ${stub_TRIPLE}-strip llvm-strip)
        if(VANTREL_CROSS_CXX_${arch})
            arch_stub_compiles(fits ${VANTREL_CROSS_CXX_${arch}} ${stub_OPTIONS})
            if(fits)
                set(compiler ${VANTREL_CROSS_CXX_${arch}})
            endif()
        endif()
        if(NOT compiler AND VANTREL_CROSS_CLANG)
            arch_stub_compiles(fits ${VANTREL_CROSS_CLANG} --target=${stub_TRIPLE} ${stub_OPTIONS})
            if(fits)
                set(compiler ${VANTREL_CROSS_CLANG})
                set(target_option -DCMAKE_CXX_COMPILER_TARGET=${stub_TRIPLE})
                # The stub's options that only x86 takes (the stack clash protection's).
                list(APPEND stub_OPTIONS -Wno-unused-command-line-argument)
                # Optimized across files by lld, as g++'s stub is by its own plug-in: without,
                # the aarch64 stub outgrows the format's limit.
                find_program(VANTREL_LLD NAMES ld.lld)
                if(VANTREL_LLD)
                    list(APPEND stub_OPTIONS -flto -fuse-ld=lld)
                endif()
            endif()
        endif()
        if(NOT VANTREL_CROSS_STRIP_${arch})
            set(compiler "")
        endif()
        set(tried "${stub_TRIPLE}-g++, or clang++ with the headers and binutils of ${stub_TRIPLE}")
    endif()
    if(NOT compiler)
        set(missing_arch_stubs "${missing_arch_stubs}\n   ${arch}: needs ${tried}" PARENT_SCOPE)
        return()
    endif()
    set(cross_arguments "")
    if(NOT stub_COMPILER)
        set(cross_arguments -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=${arch}
                            -DCMAKE_STRIP=${VANTREL_CROSS_STRIP_${arch}} ${target_option})
    endif()
    # A Debug build's stub at -Os outgrows the limit on aarch64; a debugger seldom reaches a stub
    # under emulation, so the other processors' are built small in every build.
    set(build_type ${CMAKE_BUILD_TYPE})
    if(build_type STREQUAL "Debug")
        set(build_type MinSizeRel)
    endif()
    set(stub ${PROJECT_BINARY_DIR}/src/app/vantrel-sfx-${arch})
    list(JOIN stub_OPTIONS "|" options)
    ExternalProject_Add(vantrel-sfx-${arch}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${PROJECT_BINARY_DIR}/stub-${arch}
        LIST_SEPARATOR "|"
        CMAKE_ARGS -DCMAKE_CXX_COMPILER=${compiler} ${cross_arguments}
                   -DCMAKE_BUILD_TYPE=${build_type} -DVANTREL_STUB_ONLY=ON
                   -DVANTREL_STUB_ARCH=${arch} -DVANTREL_STUB_ARCH_OPTIONS=${options}
                   -DVANTREL_WERROR=${VANTREL_WERROR}
                   -DVANTREL_STUB_SMALL_DECODER=${stub_SMALL_DECODER}
                   -DVANTREL_TRIM_STUB=$<TARGET_FILE:vantrel-trim-stub>
                   -DVANTREL_PACK_STUB=$<TARGET_FILE:vantrel-pack-stub>
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target vantrel-sfx
        INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different
                        <BINARY_DIR>/src/app/vantrel-sfx-stub ${stub}
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${stub}
        DEPENDS vantrel-trim-stub vantrel-pack-stub)
    set(VANTREL_STUB_${arch} ${stub} CACHE INTERNAL "the stripped installer stub for ${arch}")
    set(VANTREL_ARCH_STUBS ${VANTREL_ARCH_STUBS} ${arch} PARENT_SCOPE)
endfunction()

# The sanitizer and fuzz builds make no stub that carries a payload: none for other processors.
if(NOT VANTREL_SANITIZE AND NOT VANTREL_FUZZ)
    # i386 with 64-bit file offsets: the layer's records are the kernel's *64 ones there. On an
    # x86-64 machine the build's own compiler makes it (with g++-multilib's 32-bit headers).
    if(VANTREL_HOST_ARCH STREQUAL "x86-64")
        # clang optimizes across files only with its own linker: without, its i386 stub outgrows
        # the format's limit.
        set(i386_options -m32 -D_FILE_OFFSET_BITS=64)
        find_program(VANTREL_LLD NAMES ld.lld)
        if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND VANTREL_LLD)
            list(APPEND i386_options -flto -fuse-ld=lld)
        endif()
        vantrel_arch_stub(i386 COMPILER ${CMAKE_CXX_COMPILER} OPTIONS ${i386_options})
    else()
        vantrel_arch_stub(i386 TRIPLE i686-linux-gnu OPTIONS -D_FILE_OFFSET_BITS=64)
    endif()
    # Its fixed-width instructions make the stub a quarter larger than x86-64's: its decoder is
    # built small and its code outlined where sequences repeat, to keep within the format's limit
    # as linked as well as packed.
    vantrel_arch_stub(aarch64 TRIPLE aarch64-linux-gnu SMALL_DECODER
                      OPTIONS -moutline -fomit-frame-pointer)
    vantrel_arch_stub(x86-64 TRIPLE x86_64-linux-gnu)
    if(missing_arch_stubs)
        message(STATUS "Installer stubs left out:${missing_arch_stubs}")
    endif()
endif()
