#pragma once

#include <utility>
#include <vector>

#include "portlisting.h"

// The system's ports as a test makes them up.
class MadeUpListing : public PortListing {
  public:
    explicit MadeUpListing(std::vector<SystemPort> ports) : m_ports(std::move(ports)) {}
    std::vector<SystemPort> ports() const override { return m_ports; }

  private:
    std::vector<SystemPort> m_ports;
};

// A USB adapter that Windows numbered COM12, an on-board port COM2 and a USB device COM10
// with a name only.
inline const std::vector<SystemPort> kMadeUpPorts = {
    {"COM12", "USB Serial Port (COM12)", "FTDI", "A1B2C3"},
    {"COM2", "Communications Port (COM2)", "(Standard port types)", ""},
    {"COM10", "", "", ""},
};
