// The profiles this program links, which a bus configuration may name.
#pragma once

#include "core/bus/profile.h"

namespace qm::cli {

bus::Profiles linked_profiles();

}  // namespace qm::cli
