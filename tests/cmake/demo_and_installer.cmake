# Tests of the demo companion control, the allow-list tool, the installer
# package and its signing. Included from tests/CMakeLists.txt; needs the
# targets zomtridemo and npzhost_sites.
if(NOT TARGET gtest_main)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

set(NPZ_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

add_executable(demo_control_and_sites_test ${NPZ_TESTS_DIR}/demo_control_and_sites_test.cpp
               ${NPZ_TESTS_DIR}/support/plain_test_main.cpp)
target_include_directories(demo_control_and_sites_test PRIVATE ${NPZ_ROOT})
target_compile_definitions(demo_control_and_sites_test PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(demo_control_and_sites_test PRIVATE npzhost_cli npz_test_guards ole32
                      oleaut32 uuid)
target_link_options(demo_control_and_sites_test PRIVATE -static)
add_dependencies(demo_control_and_sites_test zomtridemo)

# Both tests write the companion control's class registration in the prefix.
# The sites command is the 32-bit npzhost's; the 64-bit build tests the control.
if(NPZ_ARCH STREQUAL "x86")
  add_test(NAME demo_control_and_sites COMMAND demo_control_and_sites_test)
else()
  add_test(NAME demo_control_and_sites COMMAND demo_control_and_sites_test
           --gtest_filter=-SitesCommandTest.*)
endif()
in_wine_prefix(demo_control_and_sites ENVIRONMENT NPZ_DEMO_CONTROL=$<TARGET_FILE:zomtridemo>)

# The package is made by installer/ (npzomtri_msi), which the top level adds
# before tests/.
if(TARGET npzomtri_msi)
  add_test(NAME installer
    COMMAND bash ${NPZ_TESTS_DIR}/installer_test.sh ${CMAKE_BINARY_DIR})
  # In a prefix of its own, made on its first run: it is the longest test,
  # and it runs beside those of the build's prefix.
  in_wine_prefix(installer PREFIX ${CMAKE_BINARY_DIR}/installer-test-wineprefix)
  set_tests_properties(installer PROPERTIES TIMEOUT 300)
endif()

# The x64 package (both plug-ins, controls and npzhosts) in the same 64-bit
# prefix; made when the x86 tree knows the x64 one (NPZ_X64_BUILD).
if(TARGET npzomtri_msi_x64)
  add_test(NAME installer_x64
    COMMAND bash ${NPZ_TESTS_DIR}/installer_x64_test.sh ${CMAKE_BINARY_DIR} ${NPZ_X64_BUILD})
  in_wine_prefix(installer_x64)
  set_tests_properties(installer_x64 PROPERTIES TIMEOUT 300)
  # scripts/sign.sh in build folders of its own (both trees' files, both
  # packages), without Wine.
  add_test(NAME signing
    COMMAND bash ${NPZ_TESTS_DIR}/signing_test.sh ${CMAKE_BINARY_DIR} ${NPZ_X64_BUILD})
endif()
