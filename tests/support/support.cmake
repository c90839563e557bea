# The harness library `phone_test_support`: temporary roots, processes, namespaces, the
# application host and real peers (SIP, transfer, directory). Included by tests/support and by
# the benchmarks that drive whole programs.
if(NOT TARGET phone_test_support)
  find_package(GTest REQUIRED)
  file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  # The doubles of the SIP program are a library of their own (tests/support).
  list(REMOVE_ITEM support_sources ${CMAKE_CURRENT_LIST_DIR}/sipua_fakes.cpp ${CMAKE_CURRENT_LIST_DIR}/sipua_log_capture.cpp
       ${CMAKE_CURRENT_LIST_DIR}/msg_services_fake.cpp)
  add_library(phone_test_support STATIC ${support_sources})
  target_include_directories(phone_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
  target_link_libraries(phone_test_support PUBLIC orv orvmsghandler phone_rootfs GTest::gtest Threads::Threads)
  # The recording double of the SIP program's placeholders sees their header.
  target_include_directories(phone_test_support PRIVATE ${PROJECT_SOURCE_DIR}/sipua)

  # Real SIP peers (Debian kamailio and sip-tester); fixtures report them missing when not found.
  # sipp is looked up on PATH when a test runs.
  find_program(PHONE_KAMAILIO_PROGRAM kamailio PATHS /usr/sbin /sbin)
  find_program(PHONE_KAMCMD_PROGRAM kamcmd PATHS /usr/sbin /sbin)
  find_path(PHONE_KAMAILIO_MODULES registrar.so
      PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/kamailio/modules /usr/lib/kamailio/modules
      NO_DEFAULT_PATH)
  # baresip as a SIP user agent, steered through its ctrl_tcp module.
  find_program(PHONE_BARESIP_PROGRAM baresip PATHS /usr/bin)
  find_path(PHONE_BARESIP_MODULES ctrl_tcp.so
      PATHS /usr/lib/baresip/modules /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/baresip/modules NO_DEFAULT_PATH)
  # Transfer peers: lighttpd, tftpd-hpa, and the system python3 with pyftpdlib.
  find_program(PHONE_LIGHTTPD_PROGRAM lighttpd PATHS /usr/sbin /sbin)
  find_program(PHONE_TFTPD_PROGRAM in.tftpd PATHS /usr/sbin /sbin)
  find_program(PHONE_FTP_PYTHON_PROGRAM python3 PATHS /usr/bin NO_DEFAULT_PATH)
  # The directory server (Debian slapd with ldap-utils), its schemas and database module.
  # The DNS server of the resolver tests (Debian dnsmasq-base).
  find_program(PHONE_DNSMASQ_PROGRAM dnsmasq PATHS /usr/sbin /sbin)
  find_program(PHONE_SLAPD_PROGRAM slapd PATHS /usr/sbin /sbin)
  find_program(PHONE_SLAPADD_PROGRAM slapadd PATHS /usr/sbin /sbin)
  find_program(PHONE_LDAPSEARCH_PROGRAM ldapsearch)
  find_path(PHONE_SLAPD_SCHEMA core.schema PATHS /etc/ldap/schema /etc/openldap/schema NO_DEFAULT_PATH)
  find_path(PHONE_SLAPD_MODULES back_mdb.so
      PATHS /usr/lib/ldap /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/ldap /usr/lib/openldap NO_DEFAULT_PATH)
  foreach(found PHONE_KAMAILIO_PROGRAM PHONE_KAMCMD_PROGRAM PHONE_KAMAILIO_MODULES
          PHONE_BARESIP_PROGRAM PHONE_BARESIP_MODULES
          PHONE_DNSMASQ_PROGRAM PHONE_LIGHTTPD_PROGRAM PHONE_TFTPD_PROGRAM PHONE_FTP_PYTHON_PROGRAM PHONE_SLAPD_PROGRAM
          PHONE_SLAPADD_PROGRAM PHONE_LDAPSEARCH_PROGRAM PHONE_SLAPD_SCHEMA PHONE_SLAPD_MODULES)
    if(NOT ${found})
      message(STATUS "Test peers: ${found} not found, the tests that need it skip (under CI they fail)")
      set(${found} "")
    endif()
  endforeach()

  target_compile_definitions(phone_test_support PRIVATE
      PHONE_TEST_SUPPORT_DIR="${CMAKE_CURRENT_LIST_DIR}"
      PHONE_TEST_PEERS_DIR="${CMAKE_CURRENT_LIST_DIR}/../peers"
      PHONE_BARESIP_PROGRAM="${PHONE_BARESIP_PROGRAM}"
      PHONE_BARESIP_MODULES="${PHONE_BARESIP_MODULES}"
      PHONE_DNSMASQ_PROGRAM="${PHONE_DNSMASQ_PROGRAM}"
      PHONE_KAMAILIO_PROGRAM="${PHONE_KAMAILIO_PROGRAM}"
      PHONE_KAMAILIO_MODULES="${PHONE_KAMAILIO_MODULES}"
      PHONE_KAMCMD_PROGRAM="${PHONE_KAMCMD_PROGRAM}"
      PHONE_LIGHTTPD_PROGRAM="${PHONE_LIGHTTPD_PROGRAM}"
      PHONE_TFTPD_PROGRAM="${PHONE_TFTPD_PROGRAM}"
      PHONE_FTP_PYTHON_PROGRAM="${PHONE_FTP_PYTHON_PROGRAM}"
      PHONE_SLAPD_PROGRAM="${PHONE_SLAPD_PROGRAM}"
      PHONE_SLAPADD_PROGRAM="${PHONE_SLAPADD_PROGRAM}"
      PHONE_LDAPSEARCH_PROGRAM="${PHONE_LDAPSEARCH_PROGRAM}"
      PHONE_SLAPD_SCHEMA="${PHONE_SLAPD_SCHEMA}"
      PHONE_SLAPD_MODULES="${PHONE_SLAPD_MODULES}")
endif()
