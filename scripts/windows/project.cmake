# The Windows build (scripts/windows/build): the libraries, the command line, and the unit suites
# that run there, each .exe static and importing only Windows' own DLLs. The window, the server
# and the packages are not built for Windows yet.
include(GNUInstallDirs)
find_package(Threads REQUIRED)
find_package(CURL 7.85 REQUIRED)
# libcurl is a static library here: its headers are told so, and its users link what it uses of
# the system (Schannel, the certificate store, Winsock).
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES
  bcrypt advapi32 crypt32 secur32 ws2_32 iphlpapi)

add_subdirectory(base)
add_subdirectory(fetch)
add_subdirectory(catalog)
add_subdirectory(cli)
