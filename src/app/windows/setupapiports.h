#pragma once

#include "portlisting.h"

// The ports of the system's "Ports (COM & LPT)" class that are present, each with the
// name Device Manager shows for it.
class SetupApiPortListing : public PortListing {
  public:
    std::vector<SystemPort> ports() const override;
};
