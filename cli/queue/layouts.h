// The layouts this program links, which a bus configuration may name.
#pragma once

#include "core/bus/profile.h"

namespace qm::cli {

bus::Layouts linked_layouts();

}  // namespace qm::cli
