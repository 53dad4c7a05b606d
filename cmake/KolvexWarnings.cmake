# Warnings for our own targets only; third-party headers come in as SYSTEM.
function(kolvex_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
                         -Wnon-virtual-dtor -Wno-missing-field-initializers)
endfunction()

# One test binary per library: kolvex_test(<target> SOURCES ... LIBS ...)
function(kolvex_test target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  kolvex_warnings(${target})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${target} PRIVATE
    KOLVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KOLVEX_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/test/fixtures")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KOLVEX_SIM_ROOT=${PROJECT_SOURCE_DIR}/sim/macos")
endfunction()

# Sources of a library folder: every .cpp under src/, with platform files
# picked by suffix (_linux.cpp here, _mac.cpp / _mac.mm on macOS).
function(kolvex_sources out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(keep "")
  foreach(f IN LISTS all)
    if(f MATCHES "_mac\\.cpp$" AND NOT APPLE)
      continue()
    endif()
    if(f MATCHES "_linux\\.cpp$" AND APPLE)
      continue()
    endif()
    list(APPEND keep ${f})
  endforeach()
  if(APPLE)
    file(GLOB_RECURSE mm CONFIGURE_DEPENDS ${dir}/*_mac.mm)
    list(APPEND keep ${mm})
  endif()
  set(${out} ${keep} PARENT_SCOPE)
endfunction()
