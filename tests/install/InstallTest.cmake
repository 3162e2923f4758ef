# Run by CTest as a script: see CMakeLists.txt. Installs BUILD_DIR, or with
# SHARED a shared build (-DBUILD_SHARED_LIBS=ON) of SOURCE_DIR made here
# first, into a scratch prefix, and builds the outside project against it.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_output what expected)
  if(NOT out STREQUAL "${expected}")
    message(FATAL_ERROR "${what} printed: ${out}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
if(SHARED)
  set(BUILD_DIR ${WORK_DIR}/build)
  run("configuring the shared build" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
      -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
      -DPVRTC_BUILD_TESTS=OFF -DPVRTC_BUILD_BENCHMARKS=OFF -DPVRTC_BUILD_PYTHON=OFF)
  run("building the shared build" ${CMAKE_COMMAND} --build ${BUILD_DIR})
endif()
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE config ${prefix}/*/pvrtcConfig.cmake)
file(GLOB_RECURSE pc ${prefix}/*/pkgconfig/pvrtc.pc)
file(GLOB_RECURSE library ${prefix}/*/libpvrtc.*)
if(library)
  list(GET library 0 library)  # the first one found
endif()
foreach(file IN ITEMS ${prefix}/include/pvrtc/PvrTcEncoder.h ${prefix}/include/pvrtc/PvrTcDecoder.h
                      ${prefix}/include/pvrtc/pvrtc.h ${prefix}/bin/pvrtc "${config}" "${pc}" "${library}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file} (under ${prefix})")
  endif()
endforeach()
get_filename_component(libdir "${pc}" DIRECTORY)
get_filename_component(libdir "${libdir}" DIRECTORY)

if(SHARED)
  # libpvrtc.so.VERSION, named libpvrtc.so.MAJOR inside, and its two links;
  # no static library beside it.
  string(REGEX MATCH "^[0-9]+" major "${VERSION}")
  foreach(name libpvrtc.so.${VERSION} libpvrtc.so.${major} libpvrtc.so)
    if(NOT EXISTS ${libdir}/${name})
      message(FATAL_ERROR "not installed: ${libdir}/${name}")
    endif()
  endforeach()
  if(EXISTS ${libdir}/libpvrtc.a)
    message(FATAL_ERROR "a shared build installed ${libdir}/libpvrtc.a")
  endif()
  run("objdump" ${OBJDUMP} -p ${libdir}/libpvrtc.so.${VERSION})
  if(NOT out MATCHES "SONAME +libpvrtc\\.so\\.${major}\n")
    message(FATAL_ERROR "libpvrtc.so.${VERSION} is not named libpvrtc.so.${major}:\n${out}")
  endif()
  # Only the C interface and the public C++ names, and all of the entry points.
  run("nm" ${NM} -D -C --defined-only ${libdir}/libpvrtc.so.${VERSION})
  string(REPLACE "\n" ";" symbols "${out}")
  foreach(line IN LISTS symbols)
    string(REGEX REPLACE "^[0-9a-f]* *[A-Za-z] " "" name "${line}")
    if(name AND (NOT name MATCHES "^(pvrtc_|Ostrel::)" OR name MATCHES "^Ostrel::Internal::"))
      message(FATAL_ERROR "libpvrtc.so exports ${name}")
    endif()
  endforeach()
  foreach(name pvrtc_encode pvrtc_decode pvrtc_data_size pvrtc_check_size pvrtc_status_text
               "Ostrel::Encode(" "Ostrel::Decode(" "Ostrel::WorkerPool::WorkerPool(int)"
               "Ostrel::PvrTcEncoder::EncodeRgba4Bpp(")
    string(FIND "${out}" " ${name}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "libpvrtc.so does not export ${name}:\n${out}")
    endif()
  endforeach()
endif()

if(PYTHON)
  # The installed module, imported from where it went: the folder that,
  # under the interpreter's own prefix, is on its path.
  set(ENV{PYTHONPATH} ${prefix}/${PYTHON_DIR})
  run("importing the installed Python module" ${PYTHON} -c
      "import os, sys, pvrtc\nassert pvrtc.__file__.startswith('${prefix}/'), pvrtc.__file__\nassert os.path.join(sys.prefix, '${PYTHON_DIR}') in sys.path, sys.path\nprint(pvrtc.data_size('rgb', 8, 8))")
  expect_output("the installed Python module" "32\n")
endif()

run("installed pvrtc --version" ${prefix}/bin/pvrtc --version)
expect_output("installed pvrtc --version" "pvrtc ${VERSION}\n")

# find_package(pvrtc), from C++ and from C
set(build ${WORK_DIR}/with-cmake)
run("configuring the outside project" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run("building the outside project" ${CMAKE_COMMAND} --build ${build})
run("running the outside project" ${build}/consumer)
expect_output("the outside project" "ok\n")
run("running the outside project's C program" ${build}/consumer_c)
expect_output("the outside project's C program" "ok\n")

# pkg-config, from C++ and from C
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
set(ENV{LD_LIBRARY_PATH} ${libdir})
run("pkg-config" pkg-config --cflags --libs pvrtc)
string(STRIP "${out}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra_flags UNIX_COMMAND "${FLAGS}")
run("compiling with pkg-config's flags" ${CXX} -std=c++17 -Wall -Wextra -Werror ${extra_flags}
    ${CONSUMER_DIR}/consumer.cpp ${pc_flags} -o ${WORK_DIR}/consumer-pc)
run("running the pkg-config build" ${WORK_DIR}/consumer-pc)
expect_output("the pkg-config build" "ok\n")
run("compiling C with pkg-config's flags" ${CC} -std=c99 -Wall -Wextra -Wpedantic -Werror ${extra_flags}
    ${CONSUMER_DIR}/consumer.c ${pc_flags} -o ${WORK_DIR}/consumer-c-pc)
run("running the pkg-config C build" ${WORK_DIR}/consumer-c-pc)
expect_output("the pkg-config C build" "ok\n")
