# Installs lightweight-charts from npm into PREFIX (a folder of the build tree).
#   cmake -DNPM=... -DPREFIX=... -DVERSION=... -DSCRIPT=<expected file> -P fetch_chart_library.cmake
# A failure (no registry) is a warning, not an error: the tool is then built without its
# chart command, and the next build tries again (SCRIPT is still missing).
file(MAKE_DIRECTORY "${PREFIX}")
execute_process(
  COMMAND "${NPM}" install --prefix "${PREFIX}" --no-save --no-package-lock --no-audit --no-fund
          --ignore-scripts --loglevel=error --fetch-retries=1 "lightweight-charts@${VERSION}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS "${SCRIPT}")
  message(WARNING "npm could not install lightweight-charts@${VERSION}; torva is built without "
                  "its chart command this time.\n${output}")
endif()
