// Setup parameters as the telemetry tests build them.
#pragma once

#include <string>

#include "telemetry/setup_parameters.h"

namespace lzelvo_setup {
namespace telemetry_test {

// Parameters with the given client id, campaign and user id, and a token.
inline SetupParameters Params(const std::string& gcid, const std::string& project_id,
                              const std::string& user_id) {
  SetupParameters p;
  p.user_token = "t0k3n";
  p.gcid = gcid;
  p.project_id = project_id;
  p.user_id = user_id;
  return p;
}

}  // namespace telemetry_test
}  // namespace lzelvo_setup
