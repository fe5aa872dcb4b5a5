# A tree built once from nothing, as CI builds its trees, spends much of its time reading the
# same Qt and GoogleTest headers in every file. With VORLIX_PRECOMPILED_HEADERS on, a target of
# enough files reads them once, precompiled. Off by default: a compiler cache keeps rebuilds
# fast already, and a file must still include what it uses (the build without them checks).

# The headers most files of the libraries and the tests include.
set(VORLIX_PCH_CORE <QObject> <QString> <QStringList> <algorithm> <cmath> <functional> <memory> <vector>)
set(VORLIX_PCH_WIDGETS ${VORLIX_PCH_CORE} <QColor> <QPainter> <QWidget>)
set(VORLIX_PCH_TESTS ${VORLIX_PCH_CORE} <gtest/gtest.h> <gmock/gmock.h> <QCoreApplication> <QDir> <QFile>
    <QProcess> <QSignalSpy> <QTemporaryDir> <QTest>)

# Precompiles `HEADERS` for `target` when the option is on and the target has at least
# four files to compile, below which building the precompiled header costs more than it saves.
function(vorlix_precompile_headers target)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  if(NOT VORLIX_PRECOMPILED_HEADERS)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count GREATER_EQUAL 4)
    target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
  endif()
endfunction()
