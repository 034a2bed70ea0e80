"""The `slang` command: pyslang's own compiler driver behind a command line.

The pyslang wheel carries the whole slang engine but no executable, so this
script rebuilds the command-line driver from the engine's Driver class: the
engine parses the standard options, loads the sources, compiles, runs the
analysis and prints its diagnostics and the closing "Build succeeded/failed"
line itself. We only add the driver options that live outside the engine's
standard set (help, version, quiet and the preprocess/parse-only modes).

Exit status: 0 success, 1 errors (command line, files or design), 4 an
internal failure of the engine.
"""

import shlex
import sys

try:
    import pyslang
except ImportError as exc:  # pragma: no cover - depends on the environment
    sys.stderr.write(f"slang: cannot load pyslang ({exc}); run scripts/setup.sh\n")
    sys.exit(127)

# Options of the driver program itself, taken out before the engine sees
# the command line (its parser rejects what it does not know).
_FLAGS = {
    "-h": "help", "--help": "help",
    "--version": "version",
    "-q": "quiet", "--quiet": "quiet",
    "-E": "preprocess", "--preprocess": "preprocess",
    "--macros-only": "macros",
    "--parse-only": "parse",
    "--comments": "comments",
    "--directives": "directives",
    "--obfuscate-ids": "obfuscate",
}

_HELP = """\
OVERVIEW: slang SystemVerilog compiler (pyslang {version})

USAGE: slang [options] files...

Driver options:
  -h,--help          Display this help
  --version          Display version information and exit
  -q,--quiet         Suppress non-essential output
  -E,--preprocess    Only run the preprocessor and print the result
  --macros-only      Print the macros defined by the sources
  --parse-only       Stop after parsing the sources
  --comments         With -E, keep comments
  --directives       With -E, keep directives
  --obfuscate-ids    With -E, obfuscate identifiers

All other options are the slang engine's standard ones (for example -I,
-D, --top, -G, --std, -W..., --diag-json, -f, -C, --timescale);
an unknown option is reported by the engine.
"""


def split_args(argv):
    """Separate the driver's own flags from the engine's arguments."""
    flags = set()
    rest = []
    passthrough = False
    for arg in argv:
        if passthrough:
            rest.append(arg)
        elif arg == "--":
            passthrough = True
            rest.append(arg)
        elif arg in _FLAGS:
            flags.add(_FLAGS[arg])
        else:
            rest.append(arg)
    return flags, rest


def version_line():
    return "slang version " + pyslang.VersionInfo.getVersionString()


def run(argv):
    flags, rest = split_args(argv)
    driver = pyslang.driver.Driver()
    driver.addStandardArgs()
    # The engine splits one command string itself; quote every argument so
    # blanks and quotes in file names survive that split unchanged.
    line = " ".join(shlex.quote(a) for a in ["slang", *rest])
    if not driver.parseCommandLine(line):
        return 1
    if "help" in flags:
        sys.stdout.write(_HELP.format(version=pyslang.VersionInfo.getVersionString()))
        return 0
    if "version" in flags:
        sys.stdout.write(version_line() + "\n")
        return 0
    if not driver.processOptions():
        return 1

    quiet = "quiet" in flags
    if "preprocess" in flags:
        pf = pyslang.PreprocessOutputFlags
        out = pf.None_
        for flag, bit in (("comments", pf.IncludeComments),
                          ("directives", pf.IncludeDirectives),
                          ("obfuscate", pf.ObfuscateIds)):
            if flag in flags:
                out = out | bit
        return 0 if driver.runPreprocessor(out) else 1
    if "macros" in flags:
        driver.reportMacros()
        return 0

    ok = driver.parseAllSources()
    if "parse" in flags:
        ok = driver.reportParseDiags() and ok
    else:
        compilation = driver.createCompilation()
        driver.reportCompilation(compilation, quiet)
        driver.runAnalysis(compilation)
        ok = driver.reportDiagnostics(quiet) and ok
    return 0 if ok else 1


def main():
    try:
        status = run(sys.argv[1:])
    except Exception as exc:  # the engine's own failure, not the design's
        sys.stdout.flush()
        sys.stderr.write(f"internal compiler error: {exc}\n")
        status = 4
    sys.stdout.flush()
    sys.stderr.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
