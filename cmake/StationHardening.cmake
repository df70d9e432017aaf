# The hardening Debian builds its packages with (dpkg-buildflags on Debian 12 with
# hardening=+all): stack protector, fortified functions, format checks, RELRO and immediate
# binding, position-independent executables. The sanitizers bring their own run-time
# checks and do not combine with fortified functions, so their trees go without.
option(STATION_HARDENING "Build with the distribution's hardening flags" ON)
set(STATION_HARDENED OFF) # whether this tree's programs carry them
if(STATION_HARDENING AND NOT STATION_SANITIZE AND NOT STATION_TSAN)
  set(STATION_HARDENED ON)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # Fortified functions need the optimiser; an unoptimised build would only be warned.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
endif()
