# The same harnesses built with the plain driver (support/replay_main.cpp) into
# the normal test build as <build>/fuzz/replay_<name>. Two tests each: the seed
# corpus from the generated game data (with the hand-made seeds of
# fuzz/seeds/<name>/, where there are some), and the saved inputs of fixed faults in
# fuzz/regressions/<name>/ (under the sanitizers in the sanitizer build).
set(rv_fuzz_dir ${CMAKE_SOURCE_DIR}/fuzz)
file(GLOB rv_fuzz_harnesses CONFIGURE_DEPENDS ${rv_fuzz_dir}/*.cpp)
file(GLOB rv_fuzz_support_srcs CONFIGURE_DEPENDS ${rv_fuzz_dir}/support/*.cpp)
# A new regression folder is picked up at the next build.
file(GLOB rv_fuzz_regression_dirs CONFIGURE_DEPENDS LIST_DIRECTORIES true ${rv_fuzz_dir}/regressions/*)
add_library(rv_fuzz_replay_support OBJECT ${rv_fuzz_support_srcs} ${CMAKE_SOURCE_DIR}/tools/sanitizer_options.cpp)
target_link_libraries(rv_fuzz_replay_support PUBLIC rv_all)
target_include_directories(rv_fuzz_replay_support PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(rv_fuzz_replay_support PRIVATE RV_FUZZ_DATA_DIR="${RV_DATA_DIR}/")
foreach(src IN LISTS rv_fuzz_harnesses)
  get_filename_component(name ${src} NAME_WE)
  set(exe replay_${name})
  add_executable(${exe} ${src})
  target_link_libraries(${exe} PRIVATE rv_fuzz_replay_support)
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(${exe} gamedata)
  set(seed_inputs --seeds ${RV_DATA_DIR})
  if(IS_DIRECTORY ${rv_fuzz_dir}/seeds/${name})
    list(APPEND seed_inputs ${rv_fuzz_dir}/seeds/${name})
  endif()
  add_test(NAME fuzz/${name}/seeds COMMAND ${exe} ${seed_inputs})
  set_tests_properties(fuzz/${name}/seeds PROPERTIES TIMEOUT 600)
  if(IS_DIRECTORY ${rv_fuzz_dir}/regressions/${name})
    add_test(NAME fuzz/${name}/regressions COMMAND ${exe} ${rv_fuzz_dir}/regressions/${name})
    set_tests_properties(fuzz/${name}/regressions PROPERTIES TIMEOUT 600)
  endif()
endforeach()
