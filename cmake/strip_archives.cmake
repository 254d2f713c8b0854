# Run by CPack after it installed the components and before it packs them:
# the static library loses its debugging sections, as CPack's own stripping
# does for the shared library and the tool. Its symbols stay.
file(GLOB_RECURSE archives "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.a")
foreach(archive IN LISTS archives)
  execute_process(COMMAND "${CPACK_PHONEBK_STRIP}" --strip-debug "${archive}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not strip ${archive}")
  endif()
endforeach()
