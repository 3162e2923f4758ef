# The test fixture that installs the npm packages of package.json (ktx-parse
# and fzstd, at the versions it names) beside Ktx2Tool.mjs in DIR, unless
# they are there already. Fails, saying what to install, without node or npm
# (Debian's nodejs and npm, in scripts/dependencies.sh).
foreach(program NODE NPM)
  if(NOT ${program} OR NOT EXISTS "${${program}}")
    message(FATAL_ERROR "no ${program} program: the KTX 2.0 tests read files with the npm package ktx-parse; "
                        "install Debian's nodejs and npm (bash scripts/test.sh installs them), then configure again")
  endif()
endforeach()
file(READ "${DIR}/package.json" manifest)
set(missing FALSE)
foreach(package ktx-parse fzstd)
  string(JSON wanted GET "${manifest}" dependencies ${package})
  set(installed "${DIR}/node_modules/${package}/package.json")
  if(EXISTS "${installed}")
    file(READ "${installed}" installedManifest)
    string(JSON version GET "${installedManifest}" version)
  else()
    set(version "")
  endif()
  if(NOT version STREQUAL wanted)
    set(missing TRUE)
  endif()
endforeach()
if(missing)
  execute_process(COMMAND "${NPM}" install --no-audit --no-fund --no-package-lock --loglevel=error
                  WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm install of ktx-parse and fzstd in ${DIR} failed (${result})")
  endif()
endif()
execute_process(COMMAND "${NODE}" -e "import('ktx-parse').then(() => import('fzstd'))"
                WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "node cannot load ktx-parse and fzstd from ${DIR}/node_modules")
endif()
