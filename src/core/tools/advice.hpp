#pragma once
// Advice texts for well-known failures of the outside tools and of Verilator
// builds: what the raw output rarely tells the user to do. Pure functions;
// the empty text means no pattern matched. The first line states the
// problem, the following lines are indented by two blanks.
#include <string>
#include <string_view>

namespace tarn::tools {

// Advice for a failed tool run, from its combined output. `tool` is the name
// the caller reports the tool under.
std::string ExplainToolFailure(std::string_view tool, std::string_view output);

// Advice for a link without a main function; `buildDir` appears in the
// clean-up command.
std::string ExplainLinkFailure(std::string_view output, std::string_view buildDir);

// Advice for a failed compile with `backend` (only "verilator" gets any).
std::string ExplainBuildFailure(std::string_view backend, std::string_view output);

// ---- Module-private, visible for tests ------------------------------------

// The tool advice with the active code page given.
std::string explainToolFailureWith(std::string_view tool, std::string_view output, unsigned codePage);

}  // namespace tarn::tools
