/*
 * Declares one handler per command; each takes the shared Run and the parsed Options and returns
 * the process exit code.
 */
#pragma once
// The handlers of the catalogue's commands, one per command.
#include "tarnctl/options.hpp"

namespace tarn::ctl {

// A forward declaration is enough because every handler takes Run only by reference.
class Run;

int cmdEnv(Run& r, const Options& o);
int cmdSources(Run& r, const Options& o);
int cmdLint(Run& r, const Options& o);
int cmdCompile(Run& r, const Options& o);
int cmdSim(Run& r, const Options& o);
int cmdVCD(Run& r, const Options& o);
int cmdFormat(Run& r, const Options& o);
int cmdTodo(Run& r, const Options& o);
int cmdObfuscate(Run& r, const Options& o);
int cmdRestore(Run& r, const Options& o);
int cmdConfig(Run& r, const Options& o);
int cmdVerify(Run& r, const Options& o);
int cmdToolchains(Run& r, const Options& o);

}  // namespace tarn::ctl
