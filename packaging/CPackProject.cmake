# Read by cpack before it packs: the date every file of the package carries.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_ORVANDEL_SOURCE_DATE_EPOCH}")
endif()
