# The hardening Debian builds its programs with (dpkg-buildflags with
# hardening=+all): a canary in every function with an array on its stack,
# probes of large stack allocations, control-flow protection, checked buffer
# functions, position-independent executables, a read-only relocation table
# bound at start-up, and format strings that cannot come from data. For the
# programs that run on an ELF system, whatever the configuration; the
# Windows cross build links none of it (mingw would need libssp).
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

function(orvandel_harden)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR WIN32 OR APPLE)
        return()
    endif()
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
    # Both depend on the processor: x86 has them, others may not.
    foreach(flag -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "ORVANDEL_HAS${flag}" known)
        check_cxx_compiler_flag(${flag} ${known})
        if(${known})
            add_compile_options(${flag})
        endif()
    endforeach()
    # The checked functions need the optimiser, and AddressSanitizer checks
    # the same calls better on its own. Options, not definitions: CMake puts
    # definitions first, where the -U, for a compiler that defines its own
    # level, would undo them.
    if(NOT ORVANDEL_SANITIZE)
        add_compile_options(-U_FORTIFY_SOURCE $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    endif()
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON PARENT_SCOPE)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endfunction()
