# The portal's own Debian package, made by the same cpack run as the station's: included by
# packaging/CMakeLists.txt before CPack. Everything installed with COMPONENT portal goes there;
# the rest stays the station's package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME ${STATION_PACKAGE})
set(CPACK_DEBIAN_UNSPECIFIED_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PORTAL_PACKAGE_NAME zev100rs-portal)
set(CPACK_DEBIAN_PORTAL_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PORTAL_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PORTAL_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PORTAL_PACKAGE_RECOMMENDS "postgresql")
# CPack puts the one CPACK_PACKAGE_DESCRIPTION_SUMMARY in front of every package's description:
# each package gets its own first line instead (the station's is its summary as set above). A
# summary left at CPack's default is not put in front.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
set(CPACK_DEBIAN_PORTAL_DESCRIPTION "web portal over the ZEV100RS central call archive
zev100rs-portal lets supervisors search, play, download and export every
station's calls from a browser, with users and roles, an access log of who
heard what, and each station's status.")
set(CPACK_COMPONENT_PORTAL_DESCRIPTION "${CPACK_DEBIAN_PORTAL_DESCRIPTION}")
set(CPACK_DEBIAN_PORTAL_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/portal/packaging/postinst
  ${PROJECT_SOURCE_DIR}/portal/packaging/postrm
  ${PROJECT_SOURCE_DIR}/portal/packaging/conffiles)
set(CPACK_DEBIAN_PORTAL_PACKAGE_CONTROL_STRICT_PERMISSION ON)
