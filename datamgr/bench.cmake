# The data manager benchmark (against the soft PLC). Included from
# bench/CMakeLists.txt:
#   include(${PROJECT_SOURCE_DIR}/datamgr/bench.cmake)
if(TARGET kv_datamgr AND TARGET kv_plcsim_core)
  add_executable(kv_bench_datamgr ${PROJECT_SOURCE_DIR}/bench/DataManagerBench.cpp)
  target_compile_options(kv_bench_datamgr PRIVATE ${KV_WARNINGS})
  target_link_libraries(kv_bench_datamgr PRIVATE kv_datamgr kv_plcsim_core benchmark::benchmark)
endif()
