# `make package`: a Debian package of the installed files under /usr, its
# dependencies found by dpkg-shlibdeps from what the programs link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Halvorind")
set(CPACK_PACKAGE_CONTACT "QOVA maintainers <qova@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "website monitor with load-time chart, logs and mail alerts")
set(CPACK_PACKAGE_DESCRIPTION "QOVA polls web addresses, charts their load times, keeps access and \
error logs and mails alerts, slow-response warnings and recovery notices. It comes as a desktop \
program (qova) and as qova-cli for terminals and servers, which also monitors many sites in one \
process, runs as a systemd service and serves its figures to Prometheus.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the linker cannot see: the window system plugin Qt loads at run time,
# and the authorities that https sites are checked against.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/res/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
