/*
 * Thin wrappers over strerror and shutdown, which leaves the descriptor itself open.
 */
#include "networkreason.h"

#include <sys/socket.h>

#include <cstring>

std::string networkReason(int error) { return std::strerror(error); }

void dropConnection(int socket) { ::shutdown(socket, SHUT_RDWR); }
