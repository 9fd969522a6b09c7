// inet_pton for the Windows build: Winsock's, which takes the same arguments.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
