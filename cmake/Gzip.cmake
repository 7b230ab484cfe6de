# gzip_at_build_time(<list-variable> <file>...): compresses each file into the
# current binary folder at build time as Debian wants it: the strongest
# compression, and no name or time stamp in the header, so that two builds
# give the same bytes. Sets <list-variable> to the .gz files, for a target to
# depend on and an install rule to take.
function(gzip_at_build_time outputs)
    find_program(GZIP gzip REQUIRED)
    set(compressed "")
    foreach(file IN LISTS ARGN)
        get_filename_component(name ${file} NAME)
        get_filename_component(source ${file} ABSOLUTE)
        set(copy ${CMAKE_CURRENT_BINARY_DIR}/${name})
        add_custom_command(OUTPUT ${copy}.gz
            COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
            COMMAND ${GZIP} -9nf ${copy}
            DEPENDS ${source}
            VERBATIM)
        list(APPEND compressed ${copy}.gz)
    endforeach()
    set(${outputs} ${compressed} PARENT_SCOPE)
endfunction()
