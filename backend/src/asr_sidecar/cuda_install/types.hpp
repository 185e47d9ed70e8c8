/*
 * Gives the CUDA installer its own state type, so lookup by type finds it.
 */
#pragma once
#include "local_runtime/installer/types.hpp"

namespace kerno::asr_sidecar::cuda_install::types {

struct AsrCudaInstallerState : local_runtime::installer::types::InstallerState {};

}  // namespace kerno::asr_sidecar::cuda_install::types
