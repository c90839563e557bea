# The FastCGI development kit (Debian libfcgi-dev) as the imported target PkgConfig::FCGI.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FCGI REQUIRED IMPORTED_TARGET GLOBAL fcgi)
