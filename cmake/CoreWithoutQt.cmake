# Configures and builds runtime/ and document/ alone, with Qt's packages
# hidden from find_package, and checks that no core source includes Qt.
file(GLOB_RECURSE core_sources ${SOURCE}/runtime/*.cpp ${SOURCE}/runtime/*.h
                                ${SOURCE}/document/*.cpp ${SOURCE}/document/*.h)
foreach(source ${core_sources})
  file(STRINGS ${source} qt_includes REGEX "#include *<Q")
  if(qt_includes)
    message(FATAL_ERROR "${source} includes Qt: ${qt_includes}")
  endif()
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja
          -DONDRELLE_GUI=OFF -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
  RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the core does not configure without Qt")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target ondrelle_document
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the core does not build without Qt")
endif()
