# Qt's headers are most of every file's compile time. Two precompiled sets: one for the rule
# libraries and the tools (Qt Core and Network), one for the windows, tests and benchmarks. Each is
# built once by a host library and reused by every target of its kind, whose flags match the host's.
# ccache cannot cache a compile that uses a precompiled header unless told to be sloppy about it,
# so a build with ccache as the launcher goes without by default.
set(_tramelon_pch_default ON)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(_tramelon_pch_default OFF)
endif()
option(TRAMELON_PRECOMPILED_HEADERS "Compile Qt's common headers once for all targets" ${_tramelon_pch_default})

set(TRAMELON_CORE_PRECOMPILED
  <QByteArray> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QHash> <QHostAddress> <QList> <QMap>
  <QObject> <QString> <QStringList> <QTimer> <QUdpSocket> <QVariant>
  <chrono> <functional> <memory> <optional> <string> <vector>)
set(TRAMELON_GUI_PRECOMPILED ${TRAMELON_CORE_PRECOMPILED}
  <QComboBox> <QDialog> <QLabel> <QLineEdit> <QMainWindow> <QPushButton> <QTreeWidget> <QWidget>)

# Every C++ target below dir, depth first.
function(_tramelon_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _tramelon_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every target exists. The rule libraries and tools must not see Qt GUI, so they take
# the Core set; the rest take the GUI set. Qt Test stays out: it defines a build folder per target,
# and a precompiled header made under another definition is refused.
function(tramelon_precompile_headers)
  if(NOT TRAMELON_PRECOMPILED_HEADERS)
    return()
  endif()
  set(empty ${PROJECT_SOURCE_DIR}/cmake/precompiled.cpp)
  add_library(tramelon_precompiled_core STATIC ${empty})
  target_link_libraries(tramelon_precompiled_core PRIVATE Qt6::Core Qt6::Network)
  target_precompile_headers(tramelon_precompiled_core PRIVATE ${TRAMELON_CORE_PRECOMPILED})
  find_package(Qt6 REQUIRED COMPONENTS Charts)
  add_library(tramelon_precompiled_gui STATIC ${empty})
  target_link_libraries(tramelon_precompiled_gui PRIVATE Qt6::Widgets Qt6::Network Qt6::Charts)
  target_precompile_headers(tramelon_precompiled_gui PRIVATE ${TRAMELON_GUI_PRECOMPILED})

  set(core_targets tramelon_platform tramelon_store tramelon_snmp tramelon_fleet tramelon_station
      tramelon_provisioning tramelon_measurement tramelon_devsim_lib tramelon_snmptool tramelon-snmp
      tramelon-devsim)
  _tramelon_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$" OR target MATCHES "^tramelon_precompiled_")
      continue()
    endif()
    if(target IN_LIST core_targets)
      target_precompile_headers(${target} REUSE_FROM tramelon_precompiled_core)
    else()
      target_precompile_headers(${target} REUSE_FROM tramelon_precompiled_gui)
    endif()
  endforeach()
endfunction()
