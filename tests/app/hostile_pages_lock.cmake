# The runs that assert a wall-time bound (hostile pages, servers and scripts, deep
# trees) and the runs of huge script allocations, which take gigabytes, take turns
# instead of sharing the machine with each other (other tests still run beside them).
foreach(test IN LISTS test_app_TESTS)
  if(test MATCHES "^(Pages|Servers|Scripts)/(Hostile|HugeScriptAllocation)|^Hostile/ScriptAttacks|^HeadlessDeepTree\\.")
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK hostile_pages)
  endif()
  # A deep tree is laid out and drawn whole: with a processor of its own to spare, its
  # bound measures the page, not the tests beside it.
  if(test MATCHES "^HeadlessDeepTree\\.")
    set_tests_properties("${test}" PROPERTIES PROCESSORS 2)
  endif()
endforeach()
