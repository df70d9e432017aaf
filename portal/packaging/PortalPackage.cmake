# The portal's own Debian package, made by the same cpack run as the station's: included by
# packaging/CMakeLists.txt before CPack. Everything installed with COMPONENT portal goes there.
station_debian_package(portal zev100rs-portal net "web portal over the ZEV100RS central call archive"
  ${CMAKE_CURRENT_LIST_DIR}/portal.description)
set(CPACK_DEBIAN_PORTAL_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PORTAL_PACKAGE_RECOMMENDS "postgresql")
set(CPACK_DEBIAN_PORTAL_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/postinst
  ${CMAKE_CURRENT_LIST_DIR}/postrm
  ${CMAKE_CURRENT_LIST_DIR}/conffiles)
set(CPACK_DEBIAN_PORTAL_PACKAGE_CONTROL_STRICT_PERMISSION ON)
list(APPEND CPACK_COMPONENTS_ALL portal)
