# Run by CTest as a script: see CMakeLists.txt.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE config ${prefix}/*/pvrtcConfig.cmake)
file(GLOB_RECURSE pc ${prefix}/*/pkgconfig/pvrtc.pc)
file(GLOB_RECURSE library ${prefix}/*/libpvrtc.*)
foreach(file IN ITEMS ${prefix}/include/pvrtc/PvrTcEncoder.h ${prefix}/include/pvrtc/PvrTcDecoder.h
                      ${prefix}/bin/pvrtc "${config}" "${pc}" "${library}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file} (under ${prefix})")
  endif()
endforeach()

run("installed pvrtc --version" ${prefix}/bin/pvrtc --version)
if(NOT out STREQUAL "pvrtc ${VERSION}\n")
  message(FATAL_ERROR "installed pvrtc --version printed: ${out}")
endif()

# find_package(pvrtc)
set(build ${WORK_DIR}/with-cmake)
run("configuring the outside project" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run("building the outside project" ${CMAKE_COMMAND} --build ${build})
run("running the outside project" ${build}/consumer)
if(NOT out STREQUAL "ok\n")
  message(FATAL_ERROR "the outside project printed: ${out}")
endif()

# pkg-config
get_filename_component(pc_dir "${pc}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run("pkg-config" pkg-config --cflags --libs pvrtc)
string(STRIP "${out}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra_flags UNIX_COMMAND "${FLAGS}")
run("compiling with pkg-config's flags" ${CXX} -std=c++17 -Wall -Wextra -Werror ${extra_flags}
    ${CONSUMER_DIR}/consumer.cpp ${pc_flags} -o ${WORK_DIR}/consumer-pc)
run("running the pkg-config build" ${WORK_DIR}/consumer-pc)
if(NOT out STREQUAL "ok\n")
  message(FATAL_ERROR "the pkg-config build printed: ${out}")
endif()
