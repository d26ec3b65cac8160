// Metadata from a stat buffer (shared by File and the path functions).
#pragma once

#include <sys/stat.h>

#include "platform/fs/metadata.h"

namespace qm::fs {

Metadata metadata_from_stat(const struct stat& st);

}  // namespace qm::fs
