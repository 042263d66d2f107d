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

# The Qt modules in a target's link closure, through the libraries of this project.
function(_tramelon_qt_modules target out)
  set(seen ${target})
  set(queue ${target})
  set(modules)
  while(queue)
    list(POP_FRONT queue current)
    get_target_property(direct ${current} LINK_LIBRARIES)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(library ${direct} ${interface})
      if(library MATCHES "^Qt6::")
        list(APPEND modules ${library})
      elseif(TARGET ${library} AND NOT library IN_LIST seen)
        list(APPEND seen ${library})
        list(APPEND queue ${library})
      endif()
    endforeach()
  endwhile()
  set(${out} ${modules} PARENT_SCOPE)
endfunction()

# A program's generated moc collection is empty when its classes' moc output is included by their
# own source, as every test and benchmark does: loading the precompiled header would be all its cost.
function(tramelon_skip_precompiled_moc_collection target)
  get_target_property(dir ${target} BINARY_DIR)
  set_source_files_properties(${dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Called once every target exists. A target that sees Qt Widgets takes the GUI set, one that sees
# only Qt Core and Network (the rule libraries and tools) the Core set, any other none. The tests have
# a set of their own (tests/CMakeLists.txt): they are compiled unoptimised, and Qt Test defines a
# build folder per directory, so their header must be made in theirs.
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

  _tramelon_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$" OR target MATCHES "^tramelon_precompiled_")
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      tramelon_skip_precompiled_moc_collection(${target})
    endif()
    # Targets that chose their own (the tests) keep it.
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reused)
      continue()
    endif()
    _tramelon_qt_modules(${target} modules)
    if("Qt6::Widgets" IN_LIST modules AND "Qt6::Network" IN_LIST modules)
      target_precompile_headers(${target} REUSE_FROM tramelon_precompiled_gui)
    elseif("Qt6::Network" IN_LIST modules)
      target_precompile_headers(${target} REUSE_FROM tramelon_precompiled_core)
    endif()
  endforeach()
endfunction()
