# Installs a build into a scratch prefix and checks where the files land:
# every one in bin/ or share/, or in the Python module's folder, never at
# the prefix itself (where an install rule with an empty destination puts
# it), and each of EXPECTED there.
#   cmake -DBUILD=<build> -DPREFIX=<scratch> -DEXPECTED=<file,file,...> -P InstallTest.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" EXPECTED "${EXPECTED}")
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
    RESULT_VARIABLE result OUTPUT_QUIET)
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
file(REMOVE_RECURSE "${PREFIX}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(misplaced "")
foreach(file IN LISTS installed)
    if(NOT file MATCHES "^(bin|share|lib/python3[.0-9]*/dist-packages/orvandel)/")
        list(APPEND misplaced "${file}")
    endif()
endforeach()
set(missing "")
foreach(file IN LISTS EXPECTED)
    if(NOT file IN_LIST installed)
        list(APPEND missing "${file}")
    endif()
endforeach()
if(misplaced OR missing)
    message(FATAL_ERROR "Outside bin/ and share/: ${misplaced}\nMissing: ${missing}\nInstalled: ${installed}")
endif()
