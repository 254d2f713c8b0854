# Run by CPack after it installed the components and before it packs them:
# man pages and changelogs compressed as Debian keeps them (gzip -9n, so the
# same text gives the same bytes), links to man pages pointed at the
# compressed pages.
find_program(GZIP gzip REQUIRED)
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER files INCLUDE REGEX "/share/man/man[0-9]/[^/]+$|/share/doc/[^/]+/changelog$")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    file(READ_SYMLINK "${file}" target)
    file(REMOVE "${file}")
    file(CREATE_LINK "${target}.gz" "${file}.gz" SYMBOLIC)
  elseif(NOT file MATCHES "\\.gz$")
    execute_process(COMMAND "${GZIP}" -9nf "${file}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not compress ${file}")
    endif()
  endif()
endforeach()
