# The hostile-page runs and the deep-tree runs assert a wall-time bound: they take turns
# instead of sharing the machine with each other (other tests still run beside them).
foreach(test IN LISTS test_app_TESTS)
  if(test MATCHES "^(Pages|Servers)/Hostile|^HeadlessDeepTree\\.")
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK hostile_pages)
  endif()
endforeach()
