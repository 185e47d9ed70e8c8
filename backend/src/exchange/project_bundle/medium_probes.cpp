#include "exchange/project_bundle/medium_probes.hpp"

#include "storage/queries.hpp"

namespace kerno::exchange::project_bundle {

MediumProbes::MediumProbes() : probe_(storage::queries::persist_probed_file_duration) {}

void MediumProbes::settle_duration(const DbState& state, const std::string& file_id,
                                   const std::filesystem::path& medium) {
  if (failed_) return;
  if (!probe_(state, file_id, medium)) failed_ = true;
}

}  // namespace kerno::exchange::project_bundle
