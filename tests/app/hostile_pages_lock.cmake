# The hostile-page runs assert a wall-time bound, and the runs of huge script allocations
# take gigabytes: they take turns instead of sharing the machine with each other (other
# tests still run beside them).
foreach(test IN LISTS test_app_TESTS)
  if(test MATCHES "^(Pages|Servers)/(Hostile|HugeScriptAllocation)")
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK hostile_pages)
  endif()
endforeach()
