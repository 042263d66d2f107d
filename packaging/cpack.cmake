# Three Debian packages from the install components; ./scripts/package.sh runs it.
# TRAMELON_MAINTAINER and TRAMELON_HOMEPAGE are set in packaging/CMakeLists.txt.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tramelon)
set(CPACK_PACKAGE_VENDOR "Korvalin Broadcast")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TRAMELON_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${TRAMELON_HOMEPAGE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL nms snmp devsim)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TRAMELON_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_NMS_PACKAGE_NAME tramelon-nms)
set(CPACK_DEBIAN_NMS_PACKAGE_SECTION net)
set(CPACK_COMPONENT_NMS_DESCRIPTION
    "network-management station for Tramelon IP audio-link devices\n\
A desktop station for Tramelon ENCODERs and DECODERs, the IP audio-link\n\
devices that carry programme audio to transmitter sites. It keeps a local\n\
database of the devices (nms.ini), enrols them by an SNMPv1 probe, pushes\n\
changed settings one verified SetRequest at a time, and sets their agents.\n\
.\n\
A fleet monitor polls every device and shows which are down, silent or in\n\
error; traps from the devices appear in an event pane and an event log.\n\
Counters, SFN latency measurement and compensation, and ping are built in.")
set(CPACK_DEBIAN_NMS_PACKAGE_RECOMMENDS tramelon-snmp)

set(CPACK_DEBIAN_SNMP_PACKAGE_NAME tramelon-snmp)
set(CPACK_DEBIAN_SNMP_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SNMP_DESCRIPTION
    "command-line tool and Prometheus exporter for Tramelon devices\n\
tramelon-snmp reads and writes one parameter of a Tramelon IP audio-link\n\
device, enrols devices in the station's database, and watches the health of\n\
the whole fleet without a window: 'status' for cron and systemd timers, with\n\
the exit status monitoring plugins use, and 'serve', which answers /metrics\n\
for Prometheus and counts the devices' traps.\n\
.\n\
This package also holds a systemd service for 'serve', alerting rules for\n\
Prometheus and a Grafana dashboard.")
set(CPACK_DEBIAN_SNMP_PACKAGE_SUGGESTS "prometheus, bash-completion")
set(CPACK_DEBIAN_SNMP_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/tramelon-snmp/conffiles
    ${CMAKE_CURRENT_LIST_DIR}/debian/tramelon-snmp/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/tramelon-snmp/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/tramelon-snmp/postrm)
set(CPACK_DEBIAN_SNMP_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEVSIM_PACKAGE_NAME tramelon-devsim)
set(CPACK_DEBIAN_DEVSIM_PACKAGE_SECTION net)
set(CPACK_COMPONENT_DEVSIM_DESCRIPTION
    "simulator of Tramelon IP audio-link devices\n\
tramelon-devsim plays Tramelon ENCODERs and DECODERs on loopback: an SNMPv1\n\
agent, the delay responder and traps for each simulated device, with faults\n\
to switch on and off. It is for trying the station and for tests; operators\n\
of real devices do not need it.")

include(CPack)
