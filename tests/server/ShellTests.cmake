# The shell's tests run the built service program as a child process, so it must be built
# before them.
foreach(test server_ServiceInstallTest server_ForegroundRunTest)
  if(TARGET ${test} AND TARGET SonvexServer)
    add_dependencies(${test} SonvexServer)
  endif()
endforeach()
