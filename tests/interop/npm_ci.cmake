# Installs the interop test's npm packages into DEST (a folder of the build
# tree) with `npm ci`, exactly as package-lock.json pins them. Runs again
# only when the lock file changed since the last install.
#   cmake -DNPM=npm -DSOURCE=tests/interop -DDEST=build/interop -P npm_ci.cmake
foreach(var NPM SOURCE DEST)
  if(NOT ${var})
    message(FATAL_ERROR "npm_ci.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${NPM}")
  message(FATAL_ERROR "npm not found (Debian packages nodejs and npm; make deps installs them)")
endif()

set(stamp "${DEST}/node_modules/.ondrelle-package-lock.json")
if(EXISTS "${stamp}")
  file(SHA256 "${stamp}" installed)
  file(SHA256 "${SOURCE}/package-lock.json" wanted)
  if(installed STREQUAL wanted)
    message(STATUS "npm packages up to date in ${DEST}")
    return()
  endif()
endif()

file(MAKE_DIRECTORY "${DEST}")
file(COPY "${SOURCE}/package.json" "${SOURCE}/package-lock.json" DESTINATION "${DEST}")
execute_process(
  COMMAND "${NPM}" ci --ignore-scripts --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY "${DEST}"
  TIMEOUT 540
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci in ${DEST} failed (${result})")
endif()
file(COPY_FILE "${SOURCE}/package-lock.json" "${stamp}")
